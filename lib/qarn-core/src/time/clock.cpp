#include "qarn_core/time/clock.hpp"

#include <chrono>

namespace qarn_core {

std::int64_t unix_ms_from(std::int64_t seconds, std::int64_t nanos) {
  if (seconds < 0 || (seconds == 0 && nanos < 0)) return 0;
  return seconds * 1000 + nanos / 1'000'000;
}

std::int64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return unix_ms_from(secs.count(), nanos.count());
}

}  // namespace qarn_core
