#include "corvane/shell/seek_tables.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <ranges>
#include <set>
#include <system_error>
#include <vector>

#include "corvane/recording/disk.hpp"
#include "corvane/shell/seek_table_notes.hpp"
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

// The pass's thread yields to the window and to a recording: a lower CPU
// priority, and the lowest of the shared I/O class (not the idle class,
// which a busy disk can hold back for good, and a page waits on the file it
// opened).
constexpr int kNice = 10;
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioLowest = 7;

std::optional<std::uint64_t> disk_free_bytes(const fs::path& folder) { return disk::free_bytes(folder); }
std::atomic<FreeBytes> free_bytes_of{disk_free_bytes};

// A refusal that reading the same file again would meet again.
bool for_good(const qarn_audio::Error& error) {
  return error.kind() == qarn_audio::Error::Kind::Decode || error.kind() == qarn_audio::Error::Kind::Unsupported;
}

// The files being given a table now, the files this process tried and
// left without one (no room, a part in the way; the next start tries
// again), and the queue of the pass's thread.
struct State {
  std::mutex mutex;
  std::condition_variable freed;
  std::set<fs::path> busy;
  std::map<fs::path, Identity> tried;
  // Asked for by a page, most recent first; then the library's, in order.
  std::deque<fs::path> opened;
  std::deque<fs::path> library;
  std::map<fs::path, std::vector<std::function<void()>>> waiting;
  std::optional<std::pair<fs::path, fs::path>> pass_to_list;
  bool running = false;
};

State& state() {
  static State instance;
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

std::vector<fs::path> library_recordings(const fs::path& db_path, const fs::path& data_dir) {
  auto db = qarn_core::Db::open(db_path);
  if (!db) {
    qarn_log::warn(kTarget, "seek tables: {}", db.error().message());
    return {};
  }
  // A meeting still recording or being processed has its files written by
  // the writer of now.
  auto meetings = qarn_core::repo::MeetingRepo(*db).list_by_status({Status::ready, Status::failed});
  if (!meetings) {
    qarn_log::warn(kTarget, "seek tables: {}", meetings.error().message());
    return {};
  }
  std::vector<fs::path> out;
  for (const auto& meeting : std::views::reverse(*meetings)) {
    auto folder = qarn_core::paths::meeting_dir_in(data_dir, meeting.id);
    if (!folder) continue;
    for (auto& recording : played_in(*folder)) out.push_back(std::move(recording));
  }
  return out;
}

void yield_to_others() {
  const auto self = static_cast<id_t>(::gettid());
  if (::setpriority(PRIO_PROCESS, self, kNice) != 0) {
    qarn_log::debug(kTarget, "seek tables: cannot lower the thread's priority: {}", std::strerror(errno));
  }
  const int ioprio = kIoprioClassBestEffort << kIoprioClassShift | kIoprioLowest;
  if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, self, ioprio) != 0) {
    qarn_log::debug(kTarget, "seek tables: cannot lower the thread's I/O priority: {}", std::strerror(errno));
  }
}

// The pass's thread: the files pages opened first, then the library's;
// it ends when both are done, and `prepare` or `spawn` starts it again.
void work() {
  yield_to_others();
  State& s = state();
  std::size_t given = 0;
  for (;;) {
    fs::path next;
    {
      std::unique_lock lock(s.mutex);
      if (s.opened.empty() && s.pass_to_list) {
        const auto [db_path, data_dir] = *std::exchange(s.pass_to_list, std::nullopt);
        lock.unlock();
        auto listed = library_recordings(db_path, data_dir);
        lock.lock();
        for (auto& file : listed) s.library.push_back(std::move(file));
        continue;
      }
      auto& from = s.opened.empty() ? s.library : s.opened;
      if (from.empty()) {
        s.running = false;
        break;
      }
      next = std::move(from.front());
      from.pop_front();
    }
    given += ensure(next) ? 1 : 0;
    std::vector<std::function<void()>> told;
    {
      std::lock_guard lock(s.mutex);
      if (auto it = s.waiting.find(next); it != s.waiting.end()) {
        told = std::move(it->second);
        s.waiting.erase(it);
      }
    }
    for (const auto& tell : told) tell();
  }
  if (given > 0) qarn_log::info(kTarget, "seek tables: gave {} recording(s) one", given);
}

// Starts the thread unless it runs; called with the state's lock held.
void start_locked(State& s) {
  if (s.running) return;
  try {
    qarn_log::spawn_named(std::string(kThread), work).detach();
    s.running = true;
  } catch (const std::system_error& e) {
    qarn_log::warn(kTarget, "cannot start the seek tables' pass: {}", e.what());
  }
}

void tried_without_one(const fs::path& recording, const std::optional<Identity>& file) {
  if (!file) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.tried[recording] = *file;
}

}  // namespace

bool ensure(const fs::path& recording) {
  const auto file = identity_of(recording);
  if (current_note(recording, file)) return false;
  const auto has = qarn_audio::flac::has_seek_table(recording);
  if (!has) {
    qarn_log::warn(kTarget, "cannot give {} a seek table: {}", recording.string(), has.error().message());
    if (file && for_good(has.error())) write_note(recording, *file, std::nullopt);
    else tried_without_one(recording, file);
    return false;
  }
  if (*has) return false;
  // The new file is written beside the old one: it never takes room a
  // recording may need.
  const auto free = free_bytes_of.load()(recording.parent_path());
  if (file && free && *free < file->size + disk::kNoticeLimit) {
    qarn_log::info(kTarget, "{} has no seek table, and the disk has no room to give it one", recording.string());
    tried_without_one(recording, file);
    return false;
  }
  State& s = state();
  {
    std::unique_lock lock(s.mutex);
    s.freed.wait(lock, [&] { return !s.busy.contains(recording); });
    s.busy.insert(recording);
  }
  qarn_audio::flac::Refused refused;
  const auto given = qarn_audio::flac::add_seek_table(recording, &refused);
  {
    std::lock_guard lock(s.mutex);
    s.busy.erase(recording);
  }
  s.freed.notify_all();
  if (!given) {
    qarn_log::warn(kTarget, "cannot give {} a seek table: {}", recording.string(), given.error().message());
    // Noted for the file as it was read: one changed since is read again.
    if (file && for_good(given.error()) && identity_of(recording) == file) {
      write_note(recording, *file, refused.playable_ms);
    } else {
      tried_without_one(recording, file);
    }
    return false;
  }
  if (*given == qarn_audio::flac::SeekTable::AlreadyThere) return false;
  qarn_log::info(kTarget, "gave {} a seek table", recording.string());
  return true;
}

Playable prepare(const fs::path& recording, std::function<void()> when_ready) {
  const auto file = identity_of(recording);
  if (auto note = current_note(recording, file)) {
    return {.playable_ms = note->playable_ms > 0 ? std::optional(note->playable_ms) : std::nullopt};
  }
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.tried.find(recording); it != s.tried.end() && file == it->second) return {};
  }
  // A header that cannot be read is the pass's to note; the page plays the
  // file as it is.
  const auto has = qarn_audio::flac::has_seek_table(recording);
  if (!has || *has) return {};
  std::lock_guard lock(s.mutex);
  std::erase(s.opened, recording);
  s.opened.push_front(recording);
  if (when_ready) s.waiting[recording].push_back(std::move(when_ready));
  start_locked(s);
  if (!s.running) {
    // No thread to do it: the page plays the file as it is.
    s.waiting.erase(recording);
    return {};
  }
  return {.ready = false};
}

std::size_t run_pass(const fs::path& db_path, const fs::path& data_dir) {
  std::size_t given = 0;
  for (const auto& recording : library_recordings(db_path, data_dir)) given += ensure(recording) ? 1 : 0;
  if (given > 0) qarn_log::info(kTarget, "seek tables: gave {} recording(s) one", given);
  return given;
}

void spawn(fs::path db_path, fs::path data_dir) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.pass_to_list = {std::move(db_path), std::move(data_dir)};
  start_locked(s);
}

FreeBytes replace_free_bytes(FreeBytes free_bytes) { return free_bytes_of.exchange(free_bytes); }

}  // namespace corvane::seek_tables
