// ISO 8601 times as the library stores them ("2024-05-01T09:30:00+02:00"),
// read without a zone database: the summary header, the memory context and
// Ask turn a meeting's start into an instant with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qarn_agent::brain::summarize {

// Unix milliseconds of a date ("2024-05-01", midnight UTC) or a date and a
// time with an optional "Z" or offset; a day past the month's end counts on
// into the next month. None when anything does not read.
std::optional<std::int64_t> parse_iso_ms(std::string_view text);

}  // namespace qarn_agent::brain::summarize
