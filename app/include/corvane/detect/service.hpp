// The detection service: the application side of call detection and the one
// place where its state lives. The back-end start creates it once (`start`)
// and registers it as managed state; the detection worker drives it with the
// microphone's call candidates (`tick`), the page answers offers and changes
// settings through it, and the recorder's status hook tells it of every
// recorder change. It feeds the call detector, starts and stops the
// recordings of detected calls through the recorder, keeps `detect.json`
// and sends the status to the page as "detect://status".
//
// Locks: the emit lock and the save lock come before the settings lock,
// never after it; the settings lock is never held while the recorder, the
// library or the window layer is called.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/detect/status.hpp"
#include "corvane/detect/windows.hpp"
#include "corvane/recording/recorder.hpp"
#include "corvane/shell/app.hpp"
#include "corvane/shell/timer.hpp"
#include "qarn_detect/detector.hpp"
#include "qarn_detect/rules.hpp"
#include "qarn_support/result.hpp"

namespace corvane::detect::worker {
class Channel;
}

namespace corvane::detect::service {

inline constexpr std::string_view kTarget = "corvane::detect";
inline constexpr std::string_view kSettingsFile = "detect.json";
inline constexpr std::string_view kStopThread = "qarn-detect-stop";

inline constexpr std::string_view kStillStarting = "Call detection is still starting. Try again in a moment.";
inline constexpr std::string_view kNoLongerWaiting = "That call is no longer waiting.";
inline constexpr std::string_view kNotSaved = "The call detection settings could not be saved.";
inline constexpr std::string_view kMeetingEnded = "Meeting ended, recording saved";

using qarn_detect::detector::Candidate;
using qarn_detect::detector::Choice;
using qarn_detect::detector::Detector;
using qarn_detect::detector::Event;
using qarn_detect::detector::RecorderState;
using qarn_detect::rules::DetectSettings;

// What the settings view and the settings changes are worked out against.
struct Ctx {
  bool supported = true;
  // The device is the brumvel class.
  bool brumvel_device = false;
  // Restricted mode: the app never starts at login.
  bool restricted = true;
  // This copy of the program may be registered to start at login.
  bool exe_target_ok = true;
};

// The inputs of the open-at-login decision.
struct LoginKey {
  // Call detection's `start_at_login`; none while detection is not running
  // or the question is not settled, which the callers treat as off.
  std::optional<bool> start_at_login;
  bool restricted = true;
  bool brumvel_device = false;
  friend bool operator==(const LoginKey&, const LoginKey&) = default;
};

// Everything that changes, under the settings lock.
struct Inner {
  DetectSettings settings;
  // A detected call whose recording is being started right now.
  std::optional<std::uint64_t> pending_start;
  status::AlwaysOnStatus always_on;
  Detector detector;
  std::optional<status::DetectStatus> last_status;
  // (meeting id, offer number) of the recording this service started for a
  // detected call and that still runs.
  std::optional<std::pair<std::string, std::uint64_t>> detected_recording;
  std::optional<std::string> recorder_meeting;
  recorder::RecState recorder_state = recorder::RecState::Idle;
  std::optional<std::pair<std::int32_t, std::int32_t>> panel_position;
  // The worker's microphone watcher is alive, or it gave up restarting it.
  bool watching = false;
  bool watch_gave_up = false;
  bool panel_open = false;
  bool windows_follow = false;
  // The linger records of the toast and the capsule, and the wanted windows
  // the last pass was asked for.
  std::array<windows::Linger, 2> lingers;  // toast first
  std::optional<windows::WantedWindows> windows_asked;

  // The recorder's situation as the detector takes it.
  RecorderState recorder_code() const;
};

// A change of the settings: the new settings, or the sentence that refuses.
using Change = std::function<qarn_support::Result<DetectSettings, std::string>(const DetectSettings&, const Ctx&)>;

class DetectService {
 public:
  DetectService(std::filesystem::path path, Inner inner) : path_(std::move(path)), inner_(std::move(inner)) {}

  status::DetectStatus status(std::uint64_t now) const;
  DetectSettings settings() const;
  // Writes a copy of the settings to `detect.json`; false (and logged) when
  // that failed. The settings in memory stay as they are.
  bool save() const;
  // Ends the worker's wait at once.
  void wake() const;

  // Runs `work` under the settings lock.
  template <class F>
  auto with_inner(F&& work) {
    std::lock_guard lock(mutex_);
    return work(inner_);
  }
  template <class F>
  auto with_inner(F&& work) const {
    std::lock_guard lock(mutex_);
    return work(inner_);
  }

  const std::filesystem::path& path() const { return path_; }
  // Brings the floating windows' lingers to their end; cancelled with the
  // service.
  Timer& linger_timer() { return linger_timer_; }
  // Stops the recordings of detected calls that ended, away from whoever
  // noticed the end; ends with the service.
  Timer& stopper() { return stopper_; }

 private:
  friend void ensure_worker(App& app);
  friend void emit_status(App& app);
  friend qarn_support::Result<DetectSettings, std::string> change_settings(App& app, const Change& change);
  friend void handle(App& app, const std::shared_ptr<DetectService>& service, std::vector<Event> events);

  bool save_copy(const DetectSettings& settings) const;

  std::filesystem::path path_;
  mutable std::mutex mutex_;  // the settings lock
  Inner inner_;
  mutable std::mutex save_mutex_;
  mutable std::mutex emit_mutex_;
  mutable std::mutex worker_mutex_;
  std::shared_ptr<worker::Channel> worker_;
  // Last, so that they end first: work they still run may read the rest
  // (a stop brings a linger about).
  Timer linger_timer_{std::string(windows::kLingerThread)};
  Timer stopper_{std::string(kStopThread)};
};

// What the account tells detection, handed over by the back-end start:
// whether onboarding is finished, and the open-at-login entry brought in
// line with the login rule. Without them onboarding counts as finished and
// the entry is left as it is.
struct AccountHooks {
  std::function<bool()> setup_done;
  std::function<void()> align_open_at_login;
};

// Creates and registers the service, settles start at login and starts the
// worker. Called once by the back-end start after the shared state.
void start(App& app, const std::filesystem::path& data_dir, AccountHooks account = {});
// Brings the open-at-login entry in line through the hooks `start` was given.
void align_open_at_login(App& app);

// One pass of the worker: the candidates at `now` (Unix ms).
void tick(App& app, std::uint64_t now, std::span<const Candidate> candidates);
// Carries out the detector's events, then refreshes the status.
void handle(App& app, const std::shared_ptr<DetectService>& service, std::vector<Event> events);
// The user's answer to offer `offer_id`.
qarn_support::Result<status::DetectStatus, std::string> respond(App& app, std::uint64_t offer_id, Choice choice);
// Sends "detect://status" when it differs from the last one sent.
void emit_status(App& app);
// Every status the recorder pushes.
void on_recorder_change(App& app, const recorder::RecordingStatus& status);
// Applies a change; equal settings change nothing. The settings are saved
// before they count: a failed save answers `kNotSaved` and changes nothing.
qarn_support::Result<DetectSettings, std::string> change_settings(App& app, const Change& change);
void set_always_on_status(App& app, status::AlwaysOnStatus status);
void ensure_worker(App& app);
Ctx ctx(App& app);
// Reads Restricted mode from the shared settings (on while the shared state
// is not there), so a value saved a moment ago is seen. Never fails.
LoginKey login_key(App& app);

}  // namespace corvane::detect::service
