// Due dates in the user's local time. Instants are stored as Unix
// milliseconds, but people think in local days and clock times ("due Friday",
// "due 27 October at 14:30"); these routines convert between the two in the
// zone of the running process: `TZ` when set, the system's zone otherwise,
// read afresh on every call.
//
// The all-day convention: a task due on a day rather than at a time stores
// local noon of that day, so the date reads the same in any zone within 11
// hours of the writer's.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qarn_core::repo {

// A due date of a task or follow-up.
struct Due {
  std::int64_t at = 0;   // Unix ms; for an all-day date, local noon of that day
  bool all_day = false;  // due on a day, not at a time
  friend bool operator==(const Due&, const Due&) = default;
};

}  // namespace qarn_core::repo

namespace qarn_core::repo::tasks {

// The local clock reading of an instant.
struct LocalDateTime {
  date::year_month_day date;
  std::uint32_t seconds = 0;  // since local midnight, 0 to 86399
  std::uint32_t nanos = 0;
};

inline constexpr std::uint32_t kNoonSeconds = 12 * 3600;

// The local date and time of `ms`; none when the instant or its local reading
// lies outside the calendar's range (years -32767 to 32767).
std::optional<LocalDateTime> local_date_time(std::int64_t ms);

// The local calendar date of `ms`; 1 January 1970 outside the calendar.
date::year_month_day local_date(std::int64_t ms);

// The instant at which the local clock shows `day` at `seconds` past midnight
// (plus `nanos`). A time the clocks skipped moves one hour later; a time the
// clocks showed twice takes the standard-time reading, the second one.
std::int64_t local_at(date::year_month_day day, std::uint32_t seconds, std::uint32_t nanos = 0);

// The day of the month (1 to 31) of `ms` in local time; none outside the
// calendar.
std::optional<unsigned> due_day(std::int64_t ms);

// Reads a due date typed as "%Y-%m-%d" with an optional "%H:%M" time. No time
// (or a blank one) gives local noon, all-day. Anything that does not read in
// full gives none.
std::optional<Due> parse_due(std::string_view date_text, std::optional<std::string_view> time_text = std::nullopt);

}  // namespace qarn_core::repo::tasks
