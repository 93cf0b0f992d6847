#include <gtest/gtest.h>

#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_mcp/store/local_due.hpp"

namespace qarn_mcp::store::tasks {
namespace {

using qarn_core::testing::kDayMs;
using qarn_core::testing::kHourMs;
using qarn_core::testing::ScopedTz;
using qarn_core::testing::utc_ms;

TEST(McpLocalDue, DatesAloneAndClockTimesInTheLocalZone) {
  ScopedTz berlin("Europe/Berlin");  // UTC+1 from 25 October 2026
  const struct {
    std::int64_t due;
    bool all_day;
    bool date_only;
    const char* local;
  } cases[] = {
      {utc_ms(2026, 10, 27, 11), true, true, "2026-10-27"},
      {utc_ms(2026, 10, 27, 14, 30), false, false, "2026-10-27T15:30"},
      // Local midnight stands for the day, to the minute.
      {utc_ms(2026, 10, 26, 23), false, true, "2026-10-27"},
      {utc_ms(2026, 10, 26, 23, 0, 30), false, true, "2026-10-27"},
      {utc_ms(2026, 10, 26, 23, 1), false, false, "2026-10-27T00:01"},
      // Midnight UTC is 01:00 in Berlin.
      {utc_ms(2026, 10, 27), false, false, "2026-10-27T01:00"},
      // In summer time, 22:00 UTC is local midnight.
      {utc_ms(2026, 7, 1, 22), false, true, "2026-07-02"},
      // Outside the calendar: the number, as time::iso writes it.
      {std::numeric_limits<std::int64_t>::max(), false, false, "9223372036854775807"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_only(c.due, c.all_day), c.date_only) << c.local;
    EXPECT_EQ(due_local(c.due, c.all_day), c.local);
  }
  EXPECT_TRUE(date_only(std::numeric_limits<std::int64_t>::max(), true));
}

TEST(McpLocalDue, OverdueGoesByTheLocalDayForDatesAndByTheInstantForTimes) {
  ScopedTz berlin("Europe/Berlin");
  const std::int64_t now = utc_ms(2026, 10, 27, 9);  // 10:00 local
  const std::int64_t today_noon = utc_ms(2026, 10, 27, 11);
  const std::int64_t local_midnight = utc_ms(2026, 10, 26, 23);
  EXPECT_FALSE(overdue(true, today_noon, true, now));
  EXPECT_TRUE(overdue(true, today_noon - kDayMs, true, now));
  EXPECT_TRUE(overdue(true, now - kHourMs, false, now));     // 09:00 today
  EXPECT_FALSE(overdue(true, local_midnight, false, now));   // 00:00 today: the day itself
  EXPECT_FALSE(overdue(true, now + 60'000, false, now));
  EXPECT_FALSE(overdue(false, today_noon - kDayMs, true, now));  // done or dropped never is
}

TEST(McpLocalDue, DayTextPadsEveryField) {
  EXPECT_EQ(day_text(qarn_core::testing::ymd(987, 3, 4)), "0987-03-04");
}

}  // namespace
}  // namespace qarn_mcp::store::tasks
