// The engine program's failure value: a message for people and the chain of
// lower failures beneath it. A failed request answers with all of them joined
// by ": ", for example "cannot decode /a.wav: decode error: bad frame".
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "qarn_support/result.hpp"

namespace corvane_engine {

struct Failure {
  std::string message;
  std::vector<std::string> causes;

  static Failure of(std::string message) { return Failure{std::move(message), {}}; }
  static Failure because(std::string message, std::string cause) {
    return Failure{std::move(message), {std::move(cause)}};
  }
  // This failure as the cause of a new one with `outer` as its message.
  Failure under(std::string outer) const {
    Failure f{std::move(outer), {message}};
    f.causes.insert(f.causes.end(), causes.begin(), causes.end());
    return f;
  }
  // The message followed by each cause, joined by ": ".
  std::string chain() const {
    std::string out = message;
    for (const auto& c : causes) out += ": " + c;
    return out;
  }
};

template <class T = void>
using Outcome = qarn_support::Result<T, Failure>;

inline std::unexpected<Failure> failed(std::string message) { return std::unexpected(Failure::of(std::move(message))); }
inline std::unexpected<Failure> failed(std::string message, std::string cause) {
  return std::unexpected(Failure::because(std::move(message), std::move(cause)));
}

}  // namespace corvane_engine
