#include "qarn_engine_proto/error.hpp"

#include <fmt/core.h>

namespace qarn_engine_proto {

Error Error::spawn(std::string program, std::string io_error) {
  Error e(Kind::Spawn, io_error);
  e.program_ = std::move(program);
  e.cause_ = std::move(io_error);
  return e;
}
Error Error::io(std::string text) {
  Error e(Kind::Io, text);
  e.cause_ = std::move(text);
  return e;
}
Error Error::protocol(std::string text) { return Error(Kind::Protocol, std::move(text)); }
Error Error::engine(std::string text) { return Error(Kind::Engine, std::move(text)); }
Error Error::exited(std::string tail) { return Error(Kind::Exited, std::move(tail)); }
Error Error::timed_out(std::chrono::nanoseconds after, std::string tail) {
  Error e(Kind::TimedOut, std::move(tail));
  e.timeout_ = after;
  return e;
}
Error Error::path_map(std::string text) { return Error(Kind::PathMap, std::move(text)); }
Error Error::breaker_open(std::string text) { return Error(Kind::BreakerOpen, std::move(text)); }
Error Error::cancelled() { return Error(Kind::Cancelled, "engine request cancelled"); }

std::string Error::message() const {
  switch (kind_) {
    case Kind::Spawn: return fmt::format("cannot start engine {}: {}", qarn_engine_proto::quoted(program_), text_);
    case Kind::Io: return "io error: " + text_;
    case Kind::Protocol: return "engine protocol error: " + text_;
    case Kind::Engine: return "engine error: " + text_;
    case Kind::Exited: return "engine exited unexpectedly; stderr tail: " + text_;
    case Kind::TimedOut:
      return fmt::format("engine timed out after {}; stderr tail: {}", format_duration(timeout_), text_);
    case Kind::PathMap: return "cannot map path for engine: " + text_;
    case Kind::BreakerOpen: return text_;
    case Kind::Cancelled: return text_;
  }
  return text_;
}

std::string format_duration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  const long long ns = d.count() < 0 ? 0 : d.count();
  // Whole units with the remainder as a decimal fraction, trailing zeros dropped.
  auto with_fraction = [](long long whole, long long rest, int digits, const char* unit) {
    std::string frac = fmt::format("{:0{}d}", rest, digits);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return frac.empty() ? fmt::format("{}{}", whole, unit) : fmt::format("{}.{}{}", whole, frac, unit);
  };
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "µs");
  return fmt::format("{}ns", ns);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace qarn_engine_proto
