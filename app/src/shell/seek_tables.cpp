#include "corvane/shell/seek_tables.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <ranges>
#include <set>
#include <system_error>
#include <vector>

#include "corvane/recording/disk.hpp"
#include "qarn_audio/flac_seek_table.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::seek_tables {
namespace {

namespace fs = std::filesystem;
using qarn_core::repo::Status;

constexpr std::string_view kRecordingSuffix = ".flac";
constexpr std::string_view kMixFile = "mix.flac";

// The files being given a table now, by the pass or a page's opening.
struct Busy {
  std::mutex mutex;
  std::condition_variable freed;
  std::set<fs::path> files;
};

Busy& busy() {
  static Busy instance;
  return instance;
}

// The recordings a meeting's page plays: its mix, or without one its
// tracks (an import's mixed file among them). A transfer's or a pass's part
// has a suffix of its own.
std::vector<fs::path> played_in(const fs::path& folder) {
  std::error_code error;
  if (fs::is_regular_file(folder / kMixFile, error)) return {folder / kMixFile};
  std::vector<fs::path> out;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (it->path().native().ends_with(kRecordingSuffix) && it->is_regular_file(kind)) out.push_back(it->path());
  }
  std::ranges::sort(out);
  return out;
}

}  // namespace

bool ensure(const fs::path& recording) {
  const auto has = qarn_audio::flac::has_seek_table(recording);
  // A file whose header cannot be read fails the same way when given a
  // table, so it is not read a second time.
  if (!has) {
    qarn_log::warn(kTarget, "cannot give {} a seek table: {}", recording.string(), has.error().message());
    return false;
  }
  if (*has) return false;
  // The new file is written beside the old one: it never takes room a
  // recording may need.
  std::error_code unsized;
  const auto bytes = fs::file_size(recording, unsized);
  const auto free = disk::free_bytes(recording.parent_path());
  if (!unsized && free && *free < bytes + disk::kNoticeLimit) {
    qarn_log::info(kTarget, "{} has no seek table, and the disk has no room to give it one", recording.string());
    return false;
  }
  Busy& b = busy();
  {
    std::unique_lock lock(b.mutex);
    b.freed.wait(lock, [&] { return !b.files.contains(recording); });
    b.files.insert(recording);
  }
  const auto given = qarn_audio::flac::add_seek_table(recording);
  {
    std::lock_guard lock(b.mutex);
    b.files.erase(recording);
  }
  b.freed.notify_all();
  if (!given) {
    qarn_log::warn(kTarget, "cannot give {} a seek table: {}", recording.string(), given.error().message());
    return false;
  }
  if (*given == qarn_audio::flac::SeekTable::AlreadyThere) return false;
  qarn_log::info(kTarget, "gave {} a seek table", recording.string());
  return true;
}

std::size_t run_pass(const fs::path& db_path, const fs::path& data_dir) {
  auto db = qarn_core::Db::open(db_path);
  if (!db) {
    qarn_log::warn(kTarget, "seek tables: {}", db.error().message());
    return 0;
  }
  // A meeting still recording or being processed has its files written by
  // the writer of now.
  auto meetings = qarn_core::repo::MeetingRepo(*db).list_by_status({Status::ready, Status::failed});
  if (!meetings) {
    qarn_log::warn(kTarget, "seek tables: {}", meetings.error().message());
    return 0;
  }
  std::size_t given = 0;
  for (const auto& meeting : std::views::reverse(*meetings)) {
    auto folder = qarn_core::paths::meeting_dir_in(data_dir, meeting.id);
    if (!folder) continue;
    for (const auto& recording : played_in(*folder)) given += ensure(recording) ? 1 : 0;
  }
  if (given > 0) qarn_log::info(kTarget, "seek tables: gave {} recording(s) one", given);
  return given;
}

void spawn(fs::path db_path, fs::path data_dir) {
  try {
    qarn_log::spawn_named(std::string(kThread), [db_path = std::move(db_path), data_dir = std::move(data_dir)] {
      (void)run_pass(db_path, data_dir);
    }).detach();
  } catch (const std::system_error& e) {
    qarn_log::warn(kTarget, "cannot start the seek tables' pass: {}", e.what());
  }
}

}  // namespace corvane::seek_tables
