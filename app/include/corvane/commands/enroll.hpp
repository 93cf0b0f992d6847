// Teaching the program the owner's voice, the desktop side: the page starts a
// reading ("enroll_start"), watches its level ("enroll://level" every
// 100 ms), stops it with the typed name ("enroll_stop"), which saves it
// through qarn_core::enroll, or cancels it ("enroll_cancel"); "owner_status"
// and "owner_default_name" tell the page whether the owner exists and which
// name to suggest.
//
// One reading at a time: `EnrollState` keeps the phase (idle, recording,
// saving) and lets the program quit safely. A reading holds the recorder's
// microphone reservation and one admission hold of the pipeline from its
// start until its save has ended, so no meeting recording and no update
// install starts meanwhile.
#pragma once

#include <atomic>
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
#include <thread>
#include <variant>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/recording/mic_capture.hpp"
#include "corvane/recording/recorder.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/pipeline/admission.hpp"

namespace qarn_engine_proto {
class Engine;
}
namespace qarn_audio::device_layer {
class Host;
}

namespace corvane::commands::enroll {

inline constexpr std::string_view kLevelEvent = "enroll://level";
inline constexpr std::string_view kMeterThread = "qarn-enroll-meter";
inline constexpr std::string_view kArea = "enrollment";
// A reading stops capturing by itself after one minute.
inline constexpr std::uint64_t kLongestReadingMs = 60000;
inline constexpr auto kMeterPeriod = std::chrono::milliseconds(100);
// How long the quit waits for a save in flight.
inline constexpr auto kQuitWait = std::chrono::seconds(10);

inline constexpr std::string_view kClosing = "The app is closing, so your voice cannot be taught now.";
inline constexpr std::string_view kAlreadyTeaching = recorder::kAlreadyTeaching;
inline constexpr std::string_view kStillSaving = "Your voice is still being saved. Wait a moment.";
inline constexpr std::string_view kMicNotOpened =
    "The microphone could not be opened. Check that it is plugged in and allowed.";
inline constexpr std::string_view kNotOpen = "The microphone is not open. Press Start first.";
inline constexpr std::string_view kNotFinished = "The recording did not finish. Please try again.";
inline constexpr std::string_view kPeopleUnreadable = "The people database could not be read.";
inline constexpr std::string_view kEngineFailed =
    "The speech engine could not listen to the recording. Please try again.";
inline constexpr std::string_view kKeysLocked = "Saved voices could not be unlocked on this computer.";
inline constexpr std::string_view kNotSaved = "Your voice could not be saved. Please try again.";
inline constexpr std::string_view kQuitTimedOut = "quit: a save did not finish in time; deleting its recording";

// The microphone recording of one reading, and how one starts
// (mic_capture.hpp, which dictation records its takes with too).
using Capture = mic_capture::Capture;
using StartCapture = mic_capture::StartCapture;
// (elapsed ms, level), from the meter thread.
using LevelFn = std::function<void(std::uint64_t elapsed_ms, float level)>;

// The live microphone (none: the system default) of the sound server.
using mic_capture::live_capture;

// Decides the race between a cancel and the save's commit.
class Verdict {
 public:
  // False once the save committed; otherwise withdrawn from then on.
  bool cancel();
  // The save's go-ahead: false when withdrawn, else committed from then on.
  bool commit();

 private:
  enum class State { Pending, Withdrawn, Committed };
  std::mutex mutex_;
  State state_ = State::Pending;
};

// One reading. Dropping it ends it: the meter stops, the capture ends, the
// recording is deleted, and the microphone and the admission hold are
// released, in this order.
class Session {
 public:
  Session(std::filesystem::path path, std::uint64_t id, qarn_core::pipeline::admission::JobHold hold,
          recorder::MicReservation reservation, std::shared_ptr<Capture> capture);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Starts the meter: every 100 ms it reads the capture, asks it to stop at
  // one minute and reports the level. Throws when no thread can be made.
  void spawn_meter(LevelFn on_level);
  // Stops the meter and the capture; the sentence for a capture that did not
  // end cleanly.
  Answered<void> stop_capture();

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t id() const { return id_; }

 private:
  std::filesystem::path path_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<qarn_core::pipeline::admission::JobHold> hold_;
  std::optional<recorder::MicReservation> reservation_;
  std::uint64_t id_;
  std::shared_ptr<Capture> capture_;
  std::thread meter_;
};

// The one enrolment of the program, shared by the commands and the quit: a
// handle, so copies share the same phase.
class EnrollState {
 public:
  EnrollState();

  // A reading taken by a stop: the session, its verdict and its id.
  struct Taken {
    std::unique_ptr<Session> session;
    std::shared_ptr<Verdict> verdict;
    std::uint64_t id = 0;
  };

  // Starts a reading and gives its id (1, 2, ... in a run); refused while
  // the program closes, another reading records or saves, an update
  // installs, a meeting records, or the microphone does not open.
  Answered<std::uint64_t> begin(const std::shared_ptr<recorder::Recorder>& recorder,
                                qarn_core::pipeline::admission::Admission& gate,
                                const std::filesystem::path& data_dir, const StartCapture& start, LevelFn on_level);
  // Takes the reading out for its save; the phase is saving from then on.
  Answered<Taken> take_for_stop();
  // Cancels the reading of this id: ends it while it records, withdraws its
  // save unless that committed. Whether anything was cancelled.
  bool cancel(std::uint64_t id);
  // At quit: no reading starts from now on, a recording one ends, a save in
  // flight is withdrawn and waited for up to `limit`. False when that save
  // was still running at the limit (its recording is then deleted).
  bool shutdown(std::chrono::milliseconds limit);

 private:
  friend class Processing;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Held by a stop while it saves: when it goes, the phase is idle again and a
// waiting quit is told.
class Processing {
 public:
  Processing(EnrollState state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  Processing(const Processing&) = delete;
  Processing& operator=(const Processing&) = delete;
  ~Processing();

 private:
  EnrollState state_;
  std::uint64_t id_;
};

// What a save uses of the application.
struct SaveContext {
  std::shared_ptr<qarn_core::Db> db;
  std::filesystem::path data_dir;
  std::shared_ptr<qarn_engine_proto::Engine> engine;
};

// The stop command's flow: takes the reading, stops its capture on the
// blocking pool, saves it as the owner's voice under the typed name, and
// ends the reading whatever the answer ({"speechMs", "ok"} or a sentence).
qarn_core::Awaitable<Reply> stop_and_save(EnrollState state, SaveContext context, std::string name);

// {"enrolled", "name"} of the owner person, or the sentence for a read error.
Reply status(const qarn_core::Db& db);

// The name to suggest: the account's full name trimmed, its first character
// upper-cased; "" without one.
std::string owner_default_name();
std::string owner_default_name_from(std::string_view full_name);

// Logs the core error under "enrollment" and gives the user's sentence.
std::string enroll_error(const qarn_core::Error& error);

// {"level", "elapsedMs"}, the payload of "enroll://level".
std::string level_json(std::uint64_t elapsed_ms, float level);

// This module's entries for the command table: "enroll_start",
// "enroll_stop", "enroll_cancel", "owner_status" and "owner_default_name".
std::vector<Command> commands();

}  // namespace corvane::commands::enroll
