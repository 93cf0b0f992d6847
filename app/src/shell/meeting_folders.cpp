// Removing meetings' folders: one removal, tried three times, and the
// start-up sweep of the folders whose meeting rows are gone.
#include "corvane/shell/meeting_folders.hpp"

#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace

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
    if (auto gone = remove_dir(folder); !gone) {
      qarn_log::warn(kTarget, "cannot remove {}: {}", folder.string(), gone.error().message());
      continue;
    }
    qarn_log::info(kTarget, "removed the folder of deleted meeting {}", name);
    ++removed;
  }
  return removed;
}

}  // namespace corvane::meeting_folders
