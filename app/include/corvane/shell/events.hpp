// Events from the back end to the web front end, and the change poller.
//
// An event is a name ("area://what") and one JSON payload, broadcast to every
// window; it has no answer, and a broadcast that fails is only logged. The
// change poller is a thread with its own database connection that notices
// meetings changed by anyone else (another connection of this process, the
// `corvane mcp` process, sync, agents) and announces them with
// "meeting://updated".
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane/shell/app.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::events {

inline constexpr std::string_view kTarget = "corvane::events";

inline constexpr std::string_view kAppError = "app://error";
// Takes back an "app://error" sentence that no longer holds.
inline constexpr std::string_view kAppErrorWithdrawn = "app://error-withdrawn";
inline constexpr std::string_view kMeetingUpdated = "meeting://updated";
inline constexpr std::string_view kPipelineProgress = "pipeline://progress";

inline constexpr std::string_view kPollerThread = "qarn-db-poller";
inline constexpr std::string_view kPollerNoDatabase =
    "Changes made outside the app will not show here until the app is restarted.";

// Broadcasts the event; a failure is logged as a warning and not reported.
// The back end's own listeners of the event hear it first.
void emit(App& app, std::string_view event, std::string_view payload_json);
void emit_error(App& app, std::string_view message);
void emit_error_withdrawn(App& app, std::string_view message);
void emit_updated(App& app, std::string_view meeting_id);

// A back-end listener of an event sent to the page (the menu-bar title hears
// "recording://status"). It runs on the thread that sends the event, so it
// must return quickly; it gets the payload exactly as the page does.
using Listener = std::function<void(std::string_view payload_json)>;
void listen(App& app, std::string_view event, Listener listener);
// Hands the event to the back end's listeners only; `emit` and the senders
// that broadcast by themselves call it.
void deliver(App& app, std::string_view event, std::string_view payload_json);

// What the poller remembers of each meeting: its `updated_at` and the four
// fingerprints of the rows below it.
struct ChangeStamp {
  std::int64_t updated_at = 0;
  std::array<std::array<std::int64_t, 3>, 4> marks{};
  friend bool operator==(const ChangeStamp&, const ChangeStamp&) = default;
};

class ChangeTracker {
 public:
  // The ids of the meetings changed, added or removed since the last
  // successful poll, sorted by their bytes. The first successful poll only
  // records the state and announces nothing. A failed read leaves the tracker
  // as it was, so the next poll compares against the same snapshot.
  qarn_core::Result<std::vector<std::string>> poll(const qarn_core::Db& db);

 private:
  bool seen_ = false;
  std::int64_t version_ = 0;
  std::unordered_map<std::string, ChangeStamp> snapshot_;
};

// One pause between polls; answers false to end the loop (only tests do).
using PollerPause = std::function<bool()>;
// Runs after every poll on the poller's thread with its connection.
using AfterPoll = std::function<void(App&, const qarn_core::Db&)>;

inline constexpr auto kPollPeriod = std::chrono::seconds(2);

// The poller's body, on the calling thread: opens its own connection, then
// polls, announces, runs `after_poll` and pauses until `pause` says stop.
void run_poller(App& app, const std::filesystem::path& db_path, const PollerPause& pause,
                const AfterPoll& after_poll = {});

// Starts the poller thread, which polls every 2 seconds until the process
// ends and runs `after_poll` after every poll (the back-end start gives it
// the setting requests' tick). `app` must live as long as the process.
void spawn_poller(App& app, const std::filesystem::path& db_path, AfterPoll after_poll);

}  // namespace corvane::events
