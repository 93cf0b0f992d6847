// Wall-clock time as Unix milliseconds, the unit of every stored timestamp.
#pragma once

#include <atomic>
#include <cstdint>

namespace qarn_core {

// The system clock in whole milliseconds since 1970-01-01 UTC; 0 for a clock
// set before 1970.
std::int64_t now_ms();

// A replaceable clock. Code that judges lapses (claims, leases) takes one so
// that tests can move time by hand.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public WallClock {
 public:
  std::int64_t now_ms() const override { return qarn_core::now_ms(); }
};

class ManualClock final : public WallClock {
 public:
  explicit ManualClock(std::int64_t start_ms = 0) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_.load(); }
  void set(std::int64_t ms) { now_.store(ms); }
  void advance(std::int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> now_;
};

// Milliseconds since the epoch for a clock reading given as seconds and
// nanoseconds since 1970 (negative seconds: before 1970, which gives 0).
std::int64_t unix_ms_from(std::int64_t seconds, std::int64_t nanos);

}  // namespace qarn_core
