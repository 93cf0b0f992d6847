// The hybrid logical clock that orders synced changes: wall-clock
// milliseconds, a counter for changes within one millisecond or while the
// wall clock lags, and the id of the device that made the change, which
// breaks every remaining tie. For each entity the op with the greatest value
// wins. Every stored and transmitted clock is the text form of `encode`,
// whose fixed-width lower-case digits make text order equal value order, so
// the outbox and the parked ops can sort by the text column.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_sync/error.hpp"

namespace qarn_sync {

inline constexpr std::string_view kNotAClock = "not a sync clock value";

// True when `text` can be a clock's device: 1 to 64 bytes, each printable
// ASCII other than space.
bool valid_device(std::string_view text);

struct Hlc {
  std::uint64_t wall = 0;     // Unix time in milliseconds
  std::uint32_t counter = 0;  // order among values with the same wall
  std::string device;

  // "{wall:016x}-{counter:08x}-{device}".
  std::string encode() const;
  // Protocol "not a sync clock value" for anything but the exact text form;
  // the text is not echoed.
  static Result<Hlc> parse(std::string_view text);

  // The value for a local change. `now_ms` counts a reading before 1970 as 0.
  static Hlc tick(const std::optional<Hlc>& last, std::uint64_t now_ms, std::string device);
  // The value to store after a remote change was received. A received wall
  // far in the future is taken over: there is no bound on how far a peer may
  // run ahead, and later ticks keep that wall until real time passes it.
  static Hlc observe(const std::optional<Hlc>& last, const Hlc& received, std::uint64_t now_ms, std::string device);

  // Wall, then counter, then the device's bytes (a prefix first).
  friend auto operator<=>(const Hlc&, const Hlc&) = default;
  friend bool operator==(const Hlc&, const Hlc&) = default;
};

}  // namespace qarn_sync
