#include "qarn_mcp/store/local_due.hpp"

#include <optional>

#include <fmt/core.h>

#include "qarn_core/time/local_dates.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store::tasks {
namespace {

namespace local = qarn_core::repo::tasks;

constexpr std::uint32_t kSecondsPerMinute = 60;

// A local reading `time::iso` could also write: years 0000 to 9999.
std::optional<local::LocalDateTime> writable_local(std::int64_t ms) {
  auto reading = local::local_date_time(ms);
  if (!reading) return std::nullopt;
  const int year = static_cast<int>(reading->date.year());
  if (year < 0 || year > 9999) return std::nullopt;
  return reading;
}

}  // namespace

std::string day_text(date::year_month_day day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

bool date_only(std::int64_t due_ms, bool all_day) {
  if (all_day) return true;
  auto reading = local::local_date_time(due_ms);
  return reading && reading->seconds < kSecondsPerMinute;
}

std::string due_local(std::int64_t due_ms, bool all_day) {
  auto reading = writable_local(due_ms);
  if (!reading) return time::iso(due_ms);
  if (date_only(due_ms, all_day)) return day_text(reading->date);
  const std::uint32_t minutes = reading->seconds / kSecondsPerMinute;
  return fmt::format("{}T{:02}:{:02}", day_text(reading->date), minutes / 60, minutes % 60);
}

bool overdue(bool open, std::int64_t due_ms, bool all_day, std::int64_t now_ms) {
  if (!open) return false;
  if (date_only(due_ms, all_day)) return local::local_date(due_ms) < local::local_date(now_ms);
  return due_ms < now_ms;
}

}  // namespace qarn_mcp::store::tasks
