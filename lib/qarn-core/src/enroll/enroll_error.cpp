#include <fmt/format.h>

#include "qarn_core/enroll/enroll.hpp"

namespace qarn_core::enroll {

std::string EnrollError::message() const {
  struct Text {
    std::string operator()(const Error& error) const { return error.message(); }
    // Whole seconds, half a second rounding up: 29500 ms reads as 30.
    std::string operator()(const TooShort& short_read) const {
      return fmt::format("We heard about {} seconds of speech. Please read it again.",
                         short_read.speech_ms / 1000 + (short_read.speech_ms % 1000 >= 500 ? 1 : 0));
    }
    std::string operator()(const VoiceOff&) const {
      return "Voice storage is switched off for you, so your voice was not saved.";
    }
    std::string operator()(const Cancelled&) const { return "Teaching your voice was cancelled."; }
  };
  return std::visit(Text{}, cause);
}

EnrollError lift(Error error) {
  if (error.is(Error::Kind::VoiceKeptOff)) return EnrollError{EnrollError::VoiceOff{}};
  return EnrollError{std::move(error)};
}

}  // namespace qarn_core::enroll
