// The error of dictation's engine, audio and file work: the warm engine and
// the controller's take handling return it; its display text goes to the log
// and, as the last engine error, to the front end's state.
#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "qarn_engine_proto/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_dictation {

class Error {
 public:
  enum class Kind { Engine, Audio, File };

  static Error engine(qarn_engine_proto::Error error) { return Error(std::move(error)); }
  static Error audio(std::string text) { return Error(std::move(text)); }
  static Error file(std::error_code code) { return Error(code); }

  Kind kind() const { return static_cast<Kind>(cause_.index()); }
  // Only for the engine kind.
  const qarn_engine_proto::Error* engine_error() const { return std::get_if<qarn_engine_proto::Error>(&cause_); }
  // "dictation engine: {}", "dictation audio: {}" or "dictation file: {}".
  std::string message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  template <class Cause>
  explicit Error(Cause cause) : cause_(std::move(cause)) {}

  // In the order of Kind.
  std::variant<qarn_engine_proto::Error, std::string, std::error_code> cause_;
};

template <class T>
using Result = qarn_support::Result<T, Error>;

}  // namespace qarn_dictation
