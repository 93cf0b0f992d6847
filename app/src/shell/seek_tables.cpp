#include "corvane/shell/seek_tables.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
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

// A file a page opened, and when: the most recent comes first.
struct Opened {
  fs::path file;
  std::uint64_t order = 0;
};

// The files being given a table now, the files this process tried and
// left without one (no room, a part in the way; the next start tries
// again), the files pages opened (worked by a thread of their own at the
// page's priority) and the library's (worked by the pass at a lower one,
// which waits while a page's file is worked).
struct State {
  std::mutex mutex;
  std::condition_variable freed;
  std::set<fs::path> busy;
  std::map<fs::path, Identity> tried;
  // Most recent first; the one under way is not among them.
  std::deque<Opened> opened;
  std::optional<Opened> opened_under_way;
  std::uint64_t openings = 0;
  std::condition_variable pages_changed;
  std::deque<fs::path> library;
  std::map<fs::path, std::vector<std::function<void()>>> waiting;
  std::optional<std::pair<fs::path, fs::path>> pass_to_list;
  bool running = false;
  bool opened_running = false;

  bool pages_working() const { return !opened.empty() || opened_under_way; }
  bool page_wants(const fs::path& file) const {
    return (opened_under_way && opened_under_way->file == file) ||
           std::ranges::any_of(opened, [&](const Opened& each) { return each.file == file; });
  }
};

// Never destroyed: the detached threads that work the files may still be
// telling their waiters as the process exits.
State& state() {
  static State* instance = new State();
  return *instance;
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

// Whether the recording, or the meeting's folder holding it, is a link: a
// person moved it elsewhere (another disk). Its table would be written
// beside the file it names, or its copy renamed over the link and the
// library grown by it; it plays as it is. Only names are looked at, so
// nothing needs noting to spare the next pass a read.
bool reached_through_link(const fs::path& recording) {
  struct stat st {};
  if (::lstat(recording.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  const fs::path folder = recording.parent_path();
  return !folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void tried_without_one(const fs::path& recording, const std::optional<Identity>& file) {
  if (!file) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.tried[recording] = *file;
}

enum class Outcome { Given, Left, Yielded };

Outcome work_on(const fs::path& recording, const qarn_audio::flac::GoOn& go_on) {
  if (reached_through_link(recording)) return Outcome::Left;
  const auto file = identity_of(recording);
  if (auto note = current_note(recording, file); note && !note->lacks_points()) return Outcome::Left;
  const auto has = qarn_audio::flac::has_seek_table(recording);
  if (!has) {
    qarn_log::warn(kTarget, "cannot give {} a seek table: {}", recording.string(), has.error().message());
    if (file && for_good(has.error())) write_note(recording, *file, std::nullopt);
    else tried_without_one(recording, file);
    return Outcome::Left;
  }
  if (*has) return Outcome::Left;
  // The new file is written beside the old one: it never takes room a
  // recording may need.
  const auto free = free_bytes_of.load()(recording.parent_path());
  if (file && free && *free < file->size + disk::kNoticeLimit) {
    qarn_log::info(kTarget, "{} has no seek table, and the disk has no room to give it one", recording.string());
    tried_without_one(recording, file);
    return Outcome::Left;
  }
  State& s = state();
  {
    std::unique_lock lock(s.mutex);
    s.freed.wait(lock, [&] { return !s.busy.contains(recording); });
    s.busy.insert(recording);
  }
  qarn_audio::flac::Refused refused;
  const auto given = qarn_audio::flac::add_seek_table(recording, &refused, go_on);
  {
    std::lock_guard lock(s.mutex);
    s.busy.erase(recording);
  }
  s.freed.notify_all();
  if (!given && refused.stopped) return Outcome::Yielded;
  if (!given) {
    qarn_log::warn(kTarget, "cannot give {} a seek table: {}", recording.string(), given.error().message());
    // Noted for the file as it was read: one changed since is read again.
    if (file && for_good(given.error()) && identity_of(recording) == file) {
      write_note(recording, *file, refused.playable_ms, refused.points);
    } else {
      tried_without_one(recording, file);
    }
    return Outcome::Left;
  }
  if (*given == qarn_audio::flac::SeekTable::AlreadyThere) return Outcome::Left;
  qarn_log::info(kTarget, "gave {} a seek table", recording.string());
  return Outcome::Given;
}

void tell_waiting(const fs::path& file) {
  State& s = state();
  std::vector<std::function<void()>> told;
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.waiting.find(file); it != s.waiting.end()) {
      told = std::move(it->second);
      s.waiting.erase(it);
    }
  }
  for (const auto& tell : told) tell();
}

// The pass's thread: the library's files, each worked only while no page's
// file is (it waits where it is, and leaves a file a page asks for to the
// page's thread); it ends when they are done, and `spawn` starts it again.
void work() {
  yield_to_others();
  State& s = state();
  std::size_t given = 0;
  for (;;) {
    fs::path next;
    {
      std::unique_lock lock(s.mutex);
      s.pages_changed.wait(lock, [&] { return !s.pages_working(); });
      if (s.pass_to_list) {
        const auto [db_path, data_dir] = *std::exchange(s.pass_to_list, std::nullopt);
        lock.unlock();
        auto listed = library_recordings(db_path, data_dir);
        lock.lock();
        for (auto& file : listed) s.library.push_back(std::move(file));
        continue;
      }
      if (s.library.empty()) {
        s.running = false;
        break;
      }
      next = std::move(s.library.front());
      s.library.pop_front();
    }
    const auto go_on = [&s, &next] {
      std::unique_lock lock(s.mutex);
      s.pages_changed.wait(lock, [&] { return !s.pages_working() || s.page_wants(next); });
      return !s.page_wants(next);
    };
    given += work_on(next, go_on) == Outcome::Given ? 1 : 0;
  }
  if (given > 0) qarn_log::info(kTarget, "seek tables: gave {} recording(s) one", given);
}

// The thread of the files pages opened, at the priority of the page that
// started it (a person may be waiting with a pressed Play): the most
// recently opened first, the one under way yielding to a file opened after
// it and taken up again behind it.
void work_opened() {
  State& s = state();
  for (;;) {
    Opened next;
    {
      std::lock_guard lock(s.mutex);
      if (s.opened.empty()) {
        s.opened_running = false;
        break;
      }
      next = std::move(s.opened.front());
      s.opened.pop_front();
      s.opened_under_way = next;
    }
    const auto go_on = [&s] {
      std::lock_guard lock(s.mutex);
      return s.opened.empty() || s.opened.front().order < s.opened_under_way->order;
    };
    const auto outcome = work_on(next.file, go_on);
    {
      std::lock_guard lock(s.mutex);
      auto under_way = *std::exchange(s.opened_under_way, std::nullopt);
      if (outcome == Outcome::Yielded) {
        const auto behind =
            std::ranges::find_if(s.opened, [&](const Opened& each) { return each.order < under_way.order; });
        s.opened.insert(behind, std::move(under_way));
        continue;
      }
    }
    s.pages_changed.notify_all();
    tell_waiting(next.file);
  }
  s.pages_changed.notify_all();
}

// Start a thread unless it runs; called with the state's lock held.
void start_locked(bool& running, std::string_view name, void (*body)()) {
  if (running) return;
  try {
    qarn_log::spawn_named(std::string(name), body).detach();
    running = true;
  } catch (const std::system_error& e) {
    qarn_log::warn(kTarget, "cannot start the thread {}: {}", name, e.what());
  }
}

}  // namespace

bool ensure(const fs::path& recording) { return work_on(recording, {}) == Outcome::Given; }

Playable prepare(const fs::path& recording, std::function<void()> when_ready) {
  if (reached_through_link(recording)) return {};
  const auto file = identity_of(recording);
  const auto note = current_note(recording, file);
  // A note without its points still knows the length the file plays,
  // however its reading for them goes.
  const Playable as_noted{.playable_ms = note && note->playable_ms > 0 ? std::optional(note->playable_ms) : std::nullopt};
  if (note && !note->lacks_points()) return as_noted;
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.tried.find(recording); it != s.tried.end() && file == it->second) return as_noted;
  }
  // A header that cannot be read is the pass's to note; the page plays the
  // file as it is.
  const auto has = qarn_audio::flac::has_seek_table(recording);
  if (!has || *has) return {};
  std::lock_guard lock(s.mutex);
  const std::uint64_t order = ++s.openings;
  if (s.opened_under_way && s.opened_under_way->file == recording) {
    s.opened_under_way->order = order;
  } else {
    std::erase_if(s.opened, [&](const Opened& each) { return each.file == recording; });
    s.opened.push_front({.file = recording, .order = order});
  }
  if (when_ready) s.waiting[recording].push_back(std::move(when_ready));
  start_locked(s.opened_running, kOpenedThread, work_opened);
  if (!s.opened_running) {
    // No thread to do it: the page plays the file as it is.
    std::erase_if(s.opened, [&](const Opened& each) { return each.file == recording; });
    s.waiting.erase(recording);
    return as_noted;
  }
  s.pages_changed.notify_all();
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
  start_locked(s.running, kThread, work);
}

FreeBytes replace_free_bytes(FreeBytes free_bytes) { return free_bytes_of.exchange(free_bytes); }

}  // namespace corvane::seek_tables
