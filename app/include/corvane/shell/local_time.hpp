// Local clock readings as instants, with the computer's own time zone taken
// from the C library (TZ or the system's zone), so no zone database of the
// program's own is needed. The imports and call detection's count of the
// day use them.
#pragma once

#include <cstdint>
#include <optional>

#include "qarn_import/time.hpp"

namespace corvane::local_time {

using qarn_import::LocalTime;

// The instant, in Unix milliseconds, at which the system's time zone shows
// this local time: the first of two for a time an autumn night repeats, none
// for one a spring night skips or for a date the calendar lacks (30
// February). Reloads the zone settings first, so a changed zone applies
// without a restart.
std::optional<std::int64_t> local_to_utc_ms(const LocalTime& local);

// Seconds east of UTC that the system's time zone gives at this instant.
std::optional<std::int64_t> offset_at(std::int64_t unix_seconds);

}  // namespace corvane::local_time
