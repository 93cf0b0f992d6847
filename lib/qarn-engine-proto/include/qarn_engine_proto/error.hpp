// The speech-engine client's error value. The core library wraps it unchanged,
// so its display text reaches logs and callers as written here.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "qarn_support/result.hpp"

namespace qarn_engine_proto {

class Error {
 public:
  enum class Kind {
    Spawn,        // the program could not be started
    Io,
    Protocol,     // the child broke the line protocol
    Engine,       // the engine answered with an error
    Exited,       // the child died
    TimedOut,     // the child missed its deadline
    PathMap,      // a path could not be mapped for the engine
    BreakerOpen,  // the circuit breaker refuses to start the child
    Cancelled,    // the caller gave up on the request; its child was killed
  };

  static Error spawn(std::string program, std::string io_error);
  static Error io(std::string text);
  static Error protocol(std::string text);
  static Error engine(std::string text);
  static Error exited(std::string stderr_tail);
  static Error timed_out(std::chrono::nanoseconds after, std::string stderr_tail);
  static Error path_map(std::string text);
  // `text` is the breaker's own sentence, shown as it stands.
  static Error breaker_open(std::string text);
  static Error cancelled();

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::string& program() const { return program_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }
  std::string message() const;
  const std::optional<std::string>& cause() const { return cause_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;     // the carried text (I/O error, message or stderr tail)
  std::string program_;  // Spawn only
  std::chrono::nanoseconds timeout_{0};  // TimedOut only
  std::optional<std::string> cause_;
};

template <class T>
using Result = qarn_support::Result<T, Error>;

// A duration the way the engine errors print it: "600s", "1.5s", "250ms".
std::string format_duration(std::chrono::nanoseconds d);

// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters, as error texts quote paths and ids.
std::string quoted(std::string_view text);

}  // namespace qarn_engine_proto
