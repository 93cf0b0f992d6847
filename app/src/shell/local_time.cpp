// Local clock readings as instants through the C library's zone (TZ, else
// the system's), with the candidate rule that settles the readings a
// daylight-saving change skips or repeats: mktime alone may answer either
// occurrence of a repeated time and silently moves a skipped one.
#include <time.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "corvane/shell/local_time.hpp"

namespace corvane::local_time {
namespace {

constexpr std::int64_t kHalfDaySeconds = 43'200;

// The local clock reading at the instant; none when the C library cannot
// convert it or a field does not fit a LocalTime.
std::optional<LocalTime> local_reading(std::int64_t unix_seconds) {
  const auto t = static_cast<time_t>(unix_seconds);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return std::nullopt;
  const long long year = fields.tm_year + 1900LL;
  const int small[] = {fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
  if (year < 0 || year > 65'535 || std::ranges::any_of(small, [](int v) { return v < 0 || v > 255; }))
    return std::nullopt;
  return LocalTime::from_fields(static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(small[0]),
                                static_cast<std::uint8_t>(small[1]), static_cast<std::uint8_t>(small[2]),
                                static_cast<std::uint8_t>(small[3]), static_cast<std::uint8_t>(small[4]));
}

std::int64_t as_if_utc_seconds(const LocalTime& local) { return local.as_if_utc_ms() / 1000; }

}  // namespace

std::optional<std::int64_t> offset_at(std::int64_t unix_seconds) {
  auto local = local_reading(unix_seconds);
  if (!local) return std::nullopt;
  return as_if_utc_seconds(*local) - unix_seconds;
}

std::optional<std::int64_t> local_to_utc_ms(const LocalTime& local) {
  tzset();
  std::tm fields{};
  fields.tm_year = local.year() - 1900;
  fields.tm_mon = local.month() - 1;
  fields.tm_mday = local.day();
  fields.tm_hour = local.hour();
  fields.tm_min = local.minute();
  fields.tm_sec = local.second();
  fields.tm_isdst = -1;
  const time_t converted = mktime(&fields);
  if (converted == -1) return std::nullopt;
  const std::int64_t m = converted;
  const std::int64_t u = as_if_utc_seconds(local);

  // What mktime chose, then the reading under the offsets half a day either
  // side, which are the two offsets around any change of the zone's rule.
  std::array<std::optional<std::int64_t>, 3> candidates{m};
  if (auto before = offset_at(m - kHalfDaySeconds)) candidates[1] = u - *before;
  if (auto after = offset_at(m + kHalfDaySeconds)) candidates[2] = u - *after;

  std::optional<std::int64_t> earliest;
  for (const auto& candidate : candidates) {
    if (!candidate || local_reading(*candidate) != local) continue;
    if (!earliest || *candidate < *earliest) earliest = *candidate;
  }
  if (!earliest) return std::nullopt;
  return *earliest * 1000;
}

}  // namespace corvane::local_time
