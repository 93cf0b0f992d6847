#include "qarn_dictation/machine.hpp"

#include <algorithm>

namespace qarn_dictation::machine {

Machine::Machine(Mode mode, std::uint64_t max_ms) : max_ms_(std::max<std::uint64_t>(max_ms, 1)), mode_(mode) {}

void Machine::set_mode(Mode mode, std::uint64_t max_ms) {
  mode_ = mode;
  max_ms_ = std::max<std::uint64_t>(max_ms, 1);
}

std::vector<Action> Machine::start(std::uint64_t now_ms, bool by_press) {
  ++take_;
  started_ms_ = now_ms;
  by_press_ = by_press;
  state_ = State::Listening;
  return {{ActionKind::Start, take_}, {ActionKind::ArmCancel}, {ActionKind::Prewarm}};
}

std::vector<Action> Machine::stop() {
  state_ = State::Transcribing;
  return {{ActionKind::Stop, take_}};
}

std::vector<Action> Machine::discard() {
  state_ = State::Idle;
  return {{ActionKind::Discard, take_, false}, {ActionKind::DisarmCancel}};
}

std::vector<Action> Machine::on_listening(Input input, std::uint64_t value) {
  switch (input) {
    case Input::Press:
    case Input::Toggle: return stop();
    case Input::Release:
      // A take started by a request, or any take in toggle mode, ends only by
      // a second press or toggle, a cancel or the longest take.
      if (mode_ == Mode::Toggle || !by_press_) return {};
      return elapsed(value) >= kShortestPressMs ? stop() : discard();
    case Input::Cancel:
      state_ = State::Idle;
      return {{ActionKind::Discard, take_, true}, {ActionKind::DisarmCancel}};
    case Input::CaptureFailed:
      if (value != take_) return {};
      state_ = State::Idle;
      return {{ActionKind::DisarmCancel}};
    case Input::Tick: return elapsed(value) >= max_ms_ ? stop() : std::vector<Action>{};
    default: return {};
  }
}

std::vector<Action> Machine::on(Input input, std::uint64_t value) {
  const bool press = input == Input::Press || input == Input::Toggle;
  switch (state_) {
    case State::Idle:
      if (press) return start(value, input == Input::Press);
      return {};
    case State::Listening: return on_listening(input, value);
    case State::Transcribing:
      if (press) return {{ActionKind::Busy}};
      if (input == Input::Cancel) {
        state_ = State::Idle;
        return {{ActionKind::CancelTranscription, take_}, {ActionKind::DisarmCancel}};
      }
      if (value != take_) return {};
      if (input == Input::Transcribed) {
        state_ = State::Delivering;
        return {{ActionKind::DisarmCancel}, {ActionKind::Deliver, take_}};
      }
      if (input == Input::Failed) {
        state_ = State::Idle;
        return {{ActionKind::DisarmCancel}};
      }
      return {};
    case State::Delivering:
      // A cancel is too late here: the text is already on its way.
      if (press) return {{ActionKind::Busy}};
      if ((input == Input::Failed || input == Input::Delivered) && value == take_) state_ = State::Idle;
      return {};
  }
  return {};
}

}  // namespace qarn_dictation::machine
