// The transcript line and the local date as every text for a model writes
// them: the summary prompts, Ask's passages and the notes folder's dates
// share these, so a model sees one form wherever a meeting is quoted.
#pragma once

#include <cstdint>
#include <string>

namespace qarn_agent::brain::summarize {

// One transcript line: a whole turn, or a piece of a long one cut for a
// part of a chunked meeting (same speaker and offset as the turn).
struct TurnLine {
  std::string speaker;    // on one line
  std::string text;       // on one line
  std::uint64_t at_ms = 0;  // from the start of the recording
  friend bool operator==(const TurnLine&, const TurnLine&) = default;
};

// "[m:ss] Speaker: text", "[h:mm:ss] ..." from an hour on.
std::string turn_line(const TurnLine& line);

// The calendar date ("yyyy-mm-dd") of the instant in the local zone (`TZ`
// when set), with the offset in force at that instant. Outside the range
// of the zone database the date is taken in UTC.
std::string date_local(std::int64_t unix_ms);

}  // namespace qarn_agent::brain::summarize
