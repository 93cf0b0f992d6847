// ISO 8601 times at the agent boundary. The library stores Unix
// milliseconds; every time an agent reads is written by `iso` and every time
// it sends is read by `parse`, so all tools agree on one form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qarn_mcp::time {

// RFC 3339 in UTC with exactly three fractional digits,
// "YYYY-MM-DDTHH:MM:SS.mmmZ"; -1 is "1969-12-31T23:59:59.999Z". An instant
// outside the years 0000 to 9999, which RFC 3339 cannot write, is given as
// its decimal number of milliseconds instead.
std::string iso(std::int64_t unix_ms);

// `iso` of a time that may be missing; none stays none.
std::optional<std::string> iso_or_none(const std::optional<std::int64_t>& unix_ms);

// Unix milliseconds of a time an agent wrote, or none. The text is trimmed
// and tried against these forms, the first that reads winning:
//   2026-10-27T14:30:00.5+02:00   RFC 3339 with "Z" or an offset
//   2026-10-27T14:30:00[.5]
//   2026-10-27T14:30
//   2026-10-27 14:30:00[.5]
//   2026-10-27 14:30
//   2026-10-27                    midnight
// A time without an offset is read as UTC. Fractions are cut to whole
// milliseconds.
std::optional<std::int64_t> parse(std::string_view text);

}  // namespace qarn_mcp::time
