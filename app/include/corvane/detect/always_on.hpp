// Always-on listening as the rest of the app calls it: the controller
// `AlwaysOn`, which the detection service creates at start-up and registers
// as managed state. It keeps the microphone open while the settings ask for
// it, through one listening thread ("qarn-always-on", `run_engine`) that
// files what people say as conversations, and stands aside while a
// recording, a voice read, a dictation or a locked screen needs the
// microphone. Every operation here answers at once (or with the neutral
// value) while `AlwaysOn` is not registered.
//
// One mutex guards the control record; four condition variables go with it:
// the engine wake (the listening thread between passes), the queue wake (the
// conversation queue), stopped (`shutdown`) and acknowledged
// (`wait_released`).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "qarn_detect/rules.hpp"
#include "qarn_support/result.hpp"

namespace qarn_audio::source {
class Clock;
class SourceFactory;
}  // namespace qarn_audio::source

namespace corvane::detect::always_on {

using qarn_detect::rules::AlwaysOnSettings;
using Clock = qarn_audio::source::Clock;
using SourceFactory = qarn_audio::source::SourceFactory;

inline constexpr std::string_view kThread = "qarn-always-on";
inline constexpr std::string_view kRecordingRuns = "A recording is running.";
inline constexpr std::string_view kScreenLocked = "The screen is locked.";
inline constexpr std::string_view kDictationRuns = "A dictation is running.";
inline constexpr std::string_view kMicUnavailable = "The microphone could not be opened. Always-on keeps trying.";
// How long the quit waits for the open conversation to close.
inline constexpr std::chrono::milliseconds kQuitWait{2'000};

// What listening reaches the world through: the program's own (`live`) or a
// test's.
struct Seams {
  // The engine clock, made when a listening thread starts.
  std::function<std::shared_ptr<Clock>()> clock;
  // The microphone, named by the device settings, stamped by that clock.
  std::function<std::unique_ptr<SourceFactory>(App&, std::shared_ptr<const Clock>)> microphones;
  // Whether the user's login session is locked; an error when that cannot be
  // told.
  std::function<qarn_support::Result<bool, std::string>(App&)> screen_locked;
  // Free bytes for new files on the volume of a path.
  std::function<qarn_support::Result<std::uint64_t, std::string>(const std::filesystem::path&)> disk_free;
  // Unix milliseconds now.
  std::function<std::int64_t()> wall_ms;

  static Seams live();
};

// The control record, under the `AlwaysOn` mutex.
struct Ctl {
  // When the current dictation hold began.
  std::optional<std::chrono::steady_clock::time_point> held_since;
  AlwaysOnSettings settings;
  // Raised by every recording or dictation hold put on.
  std::uint64_t generation = 0;
  // The highest generation the listening thread has acted on.
  std::uint64_t acknowledged = 0;
  // Listening wanted: the settings ask for it and the program is not quitting.
  bool enabled = false;
  // A listening thread exists.
  bool running = false;
  // A recording or a voice read holds the microphone.
  bool recording_hold = false;
  bool dictating = false;
  bool wake_engine = false;
  bool wake_queue = false;
  bool settings_changed = false;
  // Set once by `shutdown`.
  bool stopping = false;
};

class AlwaysOn {
 public:
  AlwaysOn(bool recording_hold, Seams seams);

  const Seams& seams() const { return seams_; }
  Ctl ctl() const;

  // Copies the settings; true when a listening thread is to be started (it
  // then counts as running).
  bool apply_settings(const AlwaysOnSettings& settings);
  // A listening thread that could not be started.
  void start_failed();
  // A recording or voice read holds the microphone, or no longer does.
  void set_recording_hold(bool held);
  void set_dictation_hold(bool held);

  // Waits until the listening thread acted on every hold put on so far, or
  // is not running; false when `limit` passed first.
  bool wait_released(std::chrono::milliseconds limit);
  void ack(std::uint64_t generation);

  // The conversation queue's wait: returns at once when woken meanwhile.
  void wait_queue(std::chrono::milliseconds limit);
  void wake_queue();
  bool stopping() const;

  // The quit: stops listening for good and wakes both threads; then waits
  // for the listening thread to stop (not at all on a second call). True
  // when no listening thread runs.
  bool shut_down(std::chrono::milliseconds limit);

  // The listening thread's side: the record at the top of a pass (taking
  // `settings_changed`), the wait between passes, and the stop, which
  // happens only while listening is still not wanted.
  Ctl begin_pass();
  void wait_engine(std::chrono::milliseconds limit);
  bool stop_if_disabled();

 private:
  mutable std::mutex mutex_;
  std::condition_variable engine_wake_;
  std::condition_variable queue_wake_;
  std::condition_variable stopped_;
  std::condition_variable acknowledged_;
  Ctl ctl_;
  Seams seams_;
};

// Follows the detection settings' always-on part: starts the listening
// thread when listening is wanted and none runs; publishes `off` when not.
void on_settings_changed(App& app);

// Dictation holds the microphone (`held`) or lets it go again.
void dictation_hold(App& app, bool held);

// Closes the open conversation within `limit`; true when that happened or
// nothing was listening. A second call does not wait again.
bool shutdown(App& app, std::chrono::milliseconds limit);

// The body of the listening thread.
void run_engine(App& app, std::shared_ptr<Clock> clock, std::unique_ptr<SourceFactory> microphones);

}  // namespace corvane::detect::always_on
