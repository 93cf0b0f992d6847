#include "qarn_agent/brain/summarize/lines.hpp"

#include <fmt/format.h>

#include "qarn_agent/brain/markdown.hpp"
#include "qarn_core/time/local_dates.hpp"
#include "qarn_support/civil_days.hpp"

namespace qarn_agent::brain::summarize {

std::string turn_line(const TurnLine& line) {
  return fmt::format("[{}] {}: {}", markdown::clock_text(line.at_ms), line.speaker, line.text);
}

std::string date_local(std::int64_t unix_ms) {
  // The zone database covers years -32767 to 32767; an instant outside it
  // (a garbled start time) still prints a date, taken in UTC.
  if (const auto local = qarn_core::repo::tasks::local_date_time(unix_ms)) {
    return fmt::format("{:04}-{:02}-{:02}", int(local->date.year()), unsigned(local->date.month()),
                       unsigned(local->date.day()));
  }
  const auto day = qarn_support::civil_from_days(qarn_support::floor_div(unix_ms, qarn_support::kDayMs));
  return fmt::format("{:04}-{:02}-{:02}", day.year, day.month, day.day);
}

}  // namespace qarn_agent::brain::summarize
