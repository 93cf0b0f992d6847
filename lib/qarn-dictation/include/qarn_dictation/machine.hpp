// The dictation key machine: turns shortcut gestures and the outcomes of
// background work into the ordered actions the dictation controller carries
// out. It knows nothing of microphones, engines or threads, so every timing
// rule of the shortcut (hold or toggle, the too-short press, the longest
// take) is decided here with plain numbers.
//
// Each attempt is a take with a number that only grows. An outcome carries
// the number of the take it belongs to and is ignored unless that is the
// current take, so late results of an abandoned take never touch the next.
#pragma once

#include <cstdint>
#include <vector>

#include "qarn_dictation/settings.hpp"

namespace qarn_dictation::machine {

using settings::Mode;

enum class State { Idle, Listening, Transcribing, Delivering };

// Each input comes with one value: a time stamp in milliseconds on the
// controller's monotonic clock, a take number, or nothing (Cancel).
enum class Input {
  Press,          // the shortcut went down (time)
  Release,        // the shortcut went up (time)
  Toggle,         // a start-or-stop request that is not a key (time)
  Cancel,         // the cancel shortcut or command (ignored)
  CaptureFailed,  // the microphone could not start (take)
  Transcribed,    // the take's text is ready (take)
  Failed,         // the take ended without text to deliver (take)
  Delivered,      // the take's delivery finished (take)
  Tick,           // periodic check while recording (time)
};

enum class ActionKind {
  Start,                // record the microphone for the take
  Prewarm,              // load the speech engine while the user talks
  ArmCancel,            // register the cancel shortcut
  DisarmCancel,         // unregister it
  Stop,                 // stop recording and transcribe the take
  Discard,              // stop recording and throw the take away
  CancelTranscription,  // drop the take's running transcription
  Deliver,              // paste or copy the take's text
  Busy,                 // the previous dictation is still being finished
};

struct Action {
  ActionKind kind;
  std::uint64_t take = 0;  // for Start, Stop, Discard, CancelTranscription, Deliver
  bool cancelled = false;  // Discard only: the user cancelled (else too short)

  friend bool operator==(const Action&, const Action&) = default;
};

// A release this soon after the press throws the take away.
inline constexpr std::uint64_t kShortestPressMs = 250;

class Machine {
 public:
  // Idle, before take 1; a maximum of 0 counts as 1 ms.
  Machine(Mode mode, std::uint64_t max_ms);

  // Takes effect at once, also for a take in progress.
  void set_mode(Mode mode, std::uint64_t max_ms);

  std::vector<Action> on(Input input, std::uint64_t value);

  // Stops the current take for transcription.
  std::vector<Action> stop();
  // Throws the current take away as too short.
  std::vector<Action> discard();

  State state() const { return state_; }
  std::uint64_t take() const { return take_; }
  Mode mode() const { return mode_; }
  std::uint64_t max_ms() const { return max_ms_; }

 private:
  std::vector<Action> start(std::uint64_t now_ms, bool by_press);
  std::vector<Action> on_listening(Input input, std::uint64_t value);
  std::uint64_t elapsed(std::uint64_t now_ms) const { return now_ms > started_ms_ ? now_ms - started_ms_ : 0; }

  std::uint64_t max_ms_;
  std::uint64_t take_ = 0;
  std::uint64_t started_ms_ = 0;
  State state_ = State::Idle;
  Mode mode_;
  bool by_press_ = false;
};

}  // namespace qarn_dictation::machine
