// Events from the back end to the web front end, and the change poller.
#include "corvane/shell/events.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "corvane/shell/warnings.hpp"
#include "corvane/views/dto.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::events {

namespace {

// Every back-end listener, by event name; registered once, on first use.
struct Listeners {
  std::mutex mutex;
  std::unordered_multimap<std::string, Listener> by_event;
};

}  // namespace

void listen(App& app, std::string_view event, Listener listener) {
  app.states().manage(std::make_shared<Listeners>());
  auto listeners = app.states().get<Listeners>();
  std::lock_guard lock(listeners->mutex);
  listeners->by_event.emplace(std::string(event), std::move(listener));
}

void deliver(App& app, std::string_view event, std::string_view payload_json) {
  auto listeners = app.states().get<Listeners>();
  if (!listeners) return;
  std::vector<Listener> hearing;
  {
    std::lock_guard lock(listeners->mutex);
    auto [first, last] = listeners->by_event.equal_range(std::string(event));
    for (auto it = first; it != last; ++it) hearing.push_back(it->second);
  }
  // Outside the lock, so that a listener may register another one.
  for (const auto& listener : hearing) listener(payload_json);
}

void emit(App& app, std::string_view event, std::string_view payload_json) {
  deliver(app, event, payload_json);
  if (auto sent = app.emit(event, payload_json); !sent) qarn_log::warn(kTarget, "emit {}: {}", event, sent.error());
}

void emit_error(App& app, std::string_view message) {
  emit(app, kAppError, dto::to_json(dto::AppError{std::string(message)}));
}

void emit_error_withdrawn(App& app, std::string_view message) {
  emit(app, kAppErrorWithdrawn, dto::to_json(dto::AppError{std::string(message)}));
}

void emit_updated(App& app, std::string_view meeting_id) {
  emit(app, kMeetingUpdated, dto::to_json(dto::Updated{std::string(meeting_id)}));
}

qarn_core::Result<std::vector<std::string>> ChangeTracker::poll(const qarn_core::Db& db) {
  const std::int64_t version = QARN_TRY(db.data_version());
  // Nothing was committed by another connection since the last poll, so the
  // two library-wide queries are skipped.
  if (seen_ && version == version_) return std::vector<std::string>{};

  qarn_core::repo::MeetingRepo meetings(db);
  auto marks = QARN_TRY(meetings.dependent_marks());
  auto stamps = QARN_TRY(meetings.stamps());

  std::unordered_map<std::string, ChangeStamp> next;
  next.reserve(stamps.size());
  for (auto& [id, updated_at] : stamps) {
    ChangeStamp stamp{.updated_at = updated_at};
    if (auto it = marks.find(id); it != marks.end()) stamp.marks = it->second;
    next.insert_or_assign(std::move(id), stamp);
  }

  const bool was_seen = seen_;
  seen_ = true;
  version_ = version;

  std::vector<std::string> changed;
  for (const auto& [id, stamp] : next) {
    auto old = snapshot_.find(id);
    if (old == snapshot_.end() || !(old->second == stamp)) changed.push_back(id);
  }
  for (const auto& [id, stamp] : snapshot_)
    if (!next.contains(id)) changed.push_back(id);
  std::ranges::sort(changed);
  snapshot_ = std::move(next);

  if (!was_seen) return std::vector<std::string>{};
  return changed;
}

void run_poller(App& app, const std::filesystem::path& db_path, const PollerPause& pause, const AfterPoll& after_poll) {
  auto db = qarn_core::Db::open(db_path);
  if (!db) {
    qarn_log::error(kTarget, "change poller: cannot open the database: {}", db.error().message());
    if (auto warnings = app.states().get<warnings::StartupWarnings>()) warnings->push(kPollerNoDatabase);
    return;
  }
  ChangeTracker tracker;
  do {
    if (auto changed = tracker.poll(*db)) {
      for (const auto& id : *changed) emit_updated(app, id);
    } else {
      qarn_log::warn(kTarget, "change poller: {}", changed.error().message());
    }
    if (after_poll) after_poll(app, *db);
  } while (pause());
}

void spawn_poller(App& app, const std::filesystem::path& db_path, AfterPoll after_poll) {
  try {
    qarn_log::spawn_named(std::string(kPollerThread), [&app, db_path, after_poll = std::move(after_poll)] {
      run_poller(
          app, db_path,
          [] {
            std::this_thread::sleep_for(kPollPeriod);
            return true;
          },
          after_poll);
    }).detach();
  } catch (const std::system_error& e) {
    qarn_log::error(kTarget, "cannot start the change poller: {}", e.what());
  }
}

}  // namespace corvane::events
