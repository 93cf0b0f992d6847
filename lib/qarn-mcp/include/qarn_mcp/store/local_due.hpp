// Due times of tasks and follow-ups as the user reads them: in the local time
// zone (`TZ` when set, read on every call), as a date alone or as a date and
// a clock time, and whether the due has passed. Task and follow-up records
// both use these, so an agent sees one rule everywhere.
#pragma once

#include <cstdint>
#include <string>

#include <date/date.h>

namespace qarn_mcp::store::tasks {

// True for an all-day due, and for a timed due that falls on local midnight
// (to the minute): both stand for a whole day. False for an instant outside
// the calendar.
bool date_only(std::int64_t due_ms, bool all_day);

// "2026-10-27" when `date_only` holds, else "2026-10-27T14:30" in local time
// without an offset; an instant outside the calendar as `time::iso` writes it.
std::string due_local(std::int64_t due_ms, bool all_day);

// Only an open item with a due can be overdue: a due that stands for a day
// once that local day is over, any other once its instant has passed.
bool overdue(bool open, std::int64_t due_ms, bool all_day, std::int64_t now_ms);

// "%Y-%m-%d".
std::string day_text(date::year_month_day day);

}  // namespace qarn_mcp::store::tasks
