// Time helpers for the tests of due dates: a scoped local zone and instants
// written as UTC or zone clock readings.
#pragma once

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qarn_core::testing {

// Sets TZ for the test's duration, as a user's shell would.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

inline date::year_month_day ymd(int y, unsigned m, unsigned d) { return date::year{y} / date::month{m} / date::day{d}; }

// Unix ms of a UTC clock reading.
inline std::int64_t utc_ms(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
  using namespace std::chrono;
  auto t = date::sys_days{ymd(y, m, d)} + hours{h} + minutes{min} + seconds{s};
  return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 24 * kHourMs;

}  // namespace qarn_core::testing
