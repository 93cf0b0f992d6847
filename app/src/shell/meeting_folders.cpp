// Removing meetings' folders: one removal, tried three times, and the
// start-up sweep of the folders whose meeting rows are gone.
#include "corvane/shell/meeting_folders.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"

namespace corvane::meeting_folders {
namespace {

namespace fs = std::filesystem;
using qarn_core::Db;
using qarn_core::repo::MeetingRepo;

constexpr int kRemoveAttempts = 3;
constexpr auto kRemovePause = std::chrono::milliseconds(150);

std::error_code remove_tree(const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  return error;
}

std::atomic<TreeRemoval> tree_removal{remove_tree};

bool already_gone(const std::error_code& error) { return !error || error == std::errc::no_such_file_or_directory; }

constexpr std::string_view kDeletingSuffix = ".deleting";

// The meeting id a marked folder's name gives, in the form the library names
// folders by; none for any other name.
std::optional<std::string> marked_id(const fs::path& root, const fs::path& entry) {
  const std::string name = entry.filename().string();
  if (!name.ends_with(kDeletingSuffix)) return std::nullopt;
  std::string id = name.substr(0, name.size() - kDeletingSuffix.size());
  auto folder = qarn_core::paths::meeting_dir_in(root, id);
  if (!folder || folder->filename() != id) return std::nullopt;
  return id;
}

// A folder a start-up pass removes; one that stays is logged and left for
// the next start.
bool removed_or_logged(const fs::path& folder) {
  if (auto gone = remove_dir(folder); !gone) {
    qarn_log::warn(kTarget, "cannot remove {}: {}", folder.string(), gone.error().message());
    return false;
  }
  return true;
}

}  // namespace

fs::path deleting_dir(const fs::path& meeting_folder) {
  fs::path out = meeting_folder;
  out += kDeletingSuffix;
  return out;
}

qarn_support::Result<void, std::error_code> mark_deleting(const fs::path& meeting_folder) {
  const fs::path marked = deleting_dir(meeting_folder);
  std::error_code error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    fs::rename(meeting_folder, marked, error);
    if (!error) return {};
    const auto there = fs::symlink_status(marked).type();
    // A meeting's folder may be a link (moved to another disk): its mark is
    // then that link, found again as a directory's mark is.
    const bool found_mark = there == fs::file_type::directory || there == fs::file_type::symlink;
    if (error == std::errc::no_such_file_or_directory && found_mark && !fs::exists(fs::symlink_status(meeting_folder))) {
      return {};
    }
    if (there == fs::file_type::not_found || !fs::exists(fs::symlink_status(meeting_folder))) break;
    // The name is taken: by a file or link (removed, not followed) or by an
    // older mark's folder, which goes with what it holds.
    std::error_code removal;
    if (there == fs::file_type::directory) {
      if (auto gone = remove_dir(marked); !gone) return std::unexpected(gone.error());
    } else if (!fs::remove(marked, removal) && removal) {
      return std::unexpected(removal);
    }
  }
  return std::unexpected(error);
}

bool being_deleted(const fs::path& data_dir, std::string_view meeting_id) {
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, meeting_id);
  if (!folder) return false;
  std::error_code error;
  const auto there = fs::symlink_status(deleting_dir(*folder), error).type();
  return there == fs::file_type::directory || there == fs::file_type::symlink;
}

void free_contents(const fs::path& folder) {
  std::error_code error;
  // A link's folder is not the library's to empty: the link alone goes, with
  // the folder's own removal.
  if (fs::symlink_status(folder, error).type() != fs::file_type::directory) return;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code removal;
    fs::remove_all(it->path(), removal);
    if (removal) qarn_log::warn(kTarget, "cannot free {} yet: {}", it->path().string(), removal.message());
  }
  if (error) qarn_log::warn(kTarget, "cannot free what {} holds: {}", folder.string(), error.message());
}

std::size_t finish_deletes(const Db& db, const fs::path& data_dir) {
  const fs::path meetings = data_dir / qarn_core::paths::kMeetingsFolder;
  std::vector<std::pair<std::string, fs::path>> marked;
  std::error_code error;
  for (fs::directory_iterator it(meetings, error), end; !error && it != end; it.increment(error)) {
    auto id = marked_id(data_dir, it->path());
    if (!id) continue;
    std::error_code kind;
    // A link is the mark of a meeting whose folder was a link: its delete is
    // finished like any other, and removing it leaves what it names alone.
    if (const auto type = it->symlink_status(kind).type();
        type == fs::file_type::directory || type == fs::file_type::symlink) {
      marked.emplace_back(std::move(*id), it->path());
    } else if (std::error_code removal; !fs::remove(it->path(), removal) && removal) {
      // Not a mark a delete made: nothing it names is touched.
      qarn_log::warn(kTarget, "cannot remove {}: {}", it->path().string(), removal.message());
    }
  }
  std::size_t finished = 0;
  for (const auto& [id, folder] : marked) {
    free_contents(folder);
    if (auto deleted = MeetingRepo(db).delete_(id); !deleted) {
      qarn_log::warn(kTarget, "the delete of meeting {} cannot finish yet: {}", id, deleted.error().message());
      continue;
    }
    if (!removed_or_logged(folder)) continue;
    qarn_log::info(kTarget, "finished the delete of meeting {}", id);
    ++finished;
  }
  return finished;
}

TreeRemoval replace_tree_removal(TreeRemoval removal) { return tree_removal.exchange(removal); }

qarn_support::Result<void, std::error_code> remove_dir(const fs::path& folder) {
  std::error_code error;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRemovePause);
    error = tree_removal.load()(folder);
    if (already_gone(error)) return {};
  }
  return std::unexpected(error);
}

std::size_t sweep_deleted(const Db& db, const fs::path& data_dir) {
  std::size_t removed = 0;
  for (const auto& [name, folder] : qarn_core::paths::meeting_folders(data_dir)) {
    auto meeting = MeetingRepo(db).get(name);
    if (!meeting) {
      qarn_log::warn(kTarget, "sweep: {}", meeting.error().message());
      return removed;
    }
    if (*meeting) continue;
    if (!removed_or_logged(folder)) continue;
    qarn_log::info(kTarget, "removed the folder of deleted meeting {}", name);
    ++removed;
  }
  return removed;
}

}  // namespace corvane::meeting_folders
