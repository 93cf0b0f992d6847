// The dictation controller: one long-lived thread, "dictation-controller",
// that owns every dictation from the first key press until its text has been
// delivered. Everything that starts, stops or finishes a take reaches it as a
// message on one channel; it feeds the key machine and carries out the
// actions it returns: records the microphone, hands the take to its
// transcription task, starts the delivery thread, stores the history row and
// the meeting mark, and publishes the state through `Shared::emit`.
//
// Slow work (transcription, model downloads, delivery) runs elsewhere and
// reports back by message, so the controller's record needs no lock. What the
// controller reaches outside itself (the microphone, the desktop, the
// always-on hold, the shortcut registry, the overlay, the clock) comes in
// `Surroundings`, so tests run it against doubles.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/dictation/shared.hpp"
#include "corvane/recording/mic_capture.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_dictation/clip.hpp"
#include "qarn_dictation/machine.hpp"
#include "qarn_dictation/permission.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::dictation::controller {

using Clock = std::chrono::steady_clock;
using qarn_dictation::deliver::Used;

inline constexpr std::string_view kControllerThread = "dictation-controller";
inline constexpr std::string_view kDeliverThread = "dictation-deliver";
inline constexpr std::string_view kTakePrefix = "dictation-";
inline constexpr std::string_view kTakeSuffix = ".wav";
inline constexpr std::string_view kTmpFolder = "tmp";

inline constexpr auto kRecordingTick = std::chrono::milliseconds(100);
inline constexpr auto kIdleWait = std::chrono::seconds(5);
inline constexpr auto kDeliveryWatchdog = std::chrono::seconds(10);
// A meeting span reaches this far beyond each end of the take.
inline constexpr std::uint64_t kSpanMarginMs = 300;
// Audio shorter than this is not sent to the engine.
inline constexpr std::uint64_t kShortestAudioMs = 120;
inline constexpr std::size_t kPreviewChars = 90;

inline constexpr std::string_view kOff = "Dictation is off in Settings.";
inline constexpr std::string_view kVoiceSetup = "The microphone is busy with voice setup. Try again after it.";
inline constexpr std::string_view kMicDenied = "Turn on the microphone in Settings > Dictation.";
inline constexpr std::string_view kMicNotAsked = "Allow the microphone, then dictate again.";
inline constexpr std::string_view kWindowsBlocked =
    "Windows is blocking the microphone. Turn on microphone access for desktop apps in Settings, Privacy and "
    "security, Microphone.";
inline constexpr std::string_view kMicNotOpened = "The microphone could not be opened: {}";
inline constexpr std::string_view kCancelled = "Cancelled.";
inline constexpr std::string_view kTooShort = "Too short. Hold the shortcut while you talk.";
inline constexpr std::string_view kStillFinishing = "Still finishing the last dictation.";
inline constexpr std::string_view kNotTranscribed = "Dictation could not transcribe that. Try again.";
inline constexpr std::string_view kNotPutIn = "The text could not be put in. It is in History.";
inline constexpr std::string_view kNothingHeard = "Nothing was heard.";
inline constexpr std::string_view kRestrictedCopy =
    "Restricted mode is on, so dictation copies the text. Paste it with Ctrl+V.";
inline constexpr std::string_view kGettingModel = "Getting the speech model ready (about 480 MB, once).";
inline constexpr std::string_view kNoFetch = "this engine does not fetch models";

// The microphone recording of a take; the same shape as a voice reading's.
using MicCapture = mic_capture::Capture;

struct Surroundings {
  // Starts the microphone (by name, else the default one) into the file.
  std::function<qarn_support::Result<std::unique_ptr<MicCapture>, std::string>(
      const std::filesystem::path& wav, const std::optional<std::string>& mic)>
      start_mic;
  std::function<qarn_dictation::permission::Access()> microphone;
  // Holds always-on listening while a take records (on), releases it (off).
  std::function<void(bool on)> hold_always_on;
  // The desktop that receives the text; called on the delivery thread.
  std::function<std::shared_ptr<qarn_dictation::deliver::Desktop>()> desktop;
  // A global shortcut whose key-down calls the handler; the error says why
  // it could not be registered.
  std::function<qarn_support::Result<void, std::string>(const std::string& key, std::function<void()> on_down)>
      register_key;
  std::function<qarn_support::Result<void, std::string>(const std::string& key)> unregister_key;
  std::function<void()> show_overlay;
  std::function<void()> hide_overlay;
  std::function<Clock::time_point()> now;
};

// The part of a meeting's recording that a take covered.
struct MeetingSpan {
  std::string meeting_id;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  friend bool operator==(const MeetingSpan&, const MeetingSpan&) = default;
};

struct Capture {
  std::filesystem::path wav;
  std::unique_ptr<MicCapture> recorder;
  std::optional<std::pair<std::string, std::uint64_t>> meeting;
  Clock::time_point started;
  std::uint64_t take = 0;
};

// A stopped take being transcribed or delivered.
struct Pending {
  std::optional<MeetingSpan> span;
  std::optional<qarn_dictation::clip::Dictated> dictated;
  Clock::time_point released;
  std::uint64_t take = 0;
  bool restricted_copy = false;
};

class Controller {
 public:
  Controller(std::shared_ptr<Shared> shared, Surroundings surroundings);

  // Until the channel closes.
  void run(Channel& receiver);

  // One pass of the loop after a message or a time-out.
  void handle(Msg msg);
  void after_wait();
  // How long the loop waits for the next message.
  std::chrono::milliseconds wait() const;

  qarn_dictation::machine::State machine_state() const { return machine_.state(); }

 private:
  using Input = qarn_dictation::machine::Input;

  std::uint64_t now_ms() const;
  void feed(Input input, std::uint64_t value);
  void start_capture(std::uint64_t take);
  std::optional<std::pair<std::filesystem::path, std::optional<MeetingSpan>>> stop_capture(std::uint64_t take);
  void fail_capture(std::uint64_t take, std::string message);
  void finish(Phase phase, std::optional<std::string> preview, std::optional<std::string> message, Used used);
  void publish_listening();
  void arm_cancel();
  void disarm_cancel();
  void discard(std::uint64_t take, bool cancelled);
  void cancel_transcription(std::uint64_t take);
  void deliver(std::uint64_t take);

  // The take's second half.
  void stop_and_transcribe(std::uint64_t take);
  void on_transcribed(Msg::Transcribed msg);
  void on_delivered(std::uint64_t take, Used used, std::optional<std::string> app,
                    std::optional<std::string> message);
  void prewarm();

  std::shared_ptr<state::AppState> app_state() const;
  std::optional<std::pair<std::string, std::uint64_t>> meeting_now(bool allow_stopping) const;

  std::shared_ptr<Shared> shared_;
  Surroundings world_;
  std::vector<std::string> cancel_keys_;
  std::optional<Capture> capture_;
  std::optional<Pending> pending_;
  std::optional<std::pair<std::uint64_t, Clock::time_point>> delivering_;
  std::optional<Clock::time_point> hide_at_;
  Clock::time_point epoch_;
  // When the chord's last press was read.
  std::uint64_t pressed_ms_ = 0;
  qarn_dictation::machine::Machine machine_;
};

// Deletes the leftover take files in the data folder's "tmp", then starts the
// controller thread (detached) on `receiver`.
void spawn(std::shared_ptr<Shared> shared, Surroundings surroundings, std::shared_ptr<Channel> receiver);

// Removes "dictation-*.wav" files from `tmp`; anything unreadable stays.
void remove_leftovers(const std::filesystem::path& tmp);

// Succeeds when the models dictation needs are installed, downloading them
// first when they are not; the error text goes to the log.
qarn_core::Awaitable<qarn_support::Result<void, std::string>> ensure_models(std::shared_ptr<Shared> shared);

// Writes a take's meeting mark; without a span or application state nothing.
void write_mark(const Shared& shared, const std::optional<MeetingSpan>& span,
                const std::optional<std::string>& dictation_id);

// The first 90 characters of the text, "..." after them when there are more.
std::string preview_of(std::string_view text);

}  // namespace corvane::dictation::controller

namespace corvane::dictation {

// Deletes history rows older than the `history` setting keeps.
void prune_history(const Shared& shared);

}  // namespace corvane::dictation
