#include "qarn_core/time/local_dates.hpp"

#include <gtest/gtest.h>

#include "local_time_support.hpp"

namespace qarn_core::repo::tasks {
namespace {

using testing::kHourMs;
using testing::ScopedTz;
using testing::utc_ms;
using testing::ymd;

TEST(LocalDates, ParseDueInUtcGivesNoonAllDayOrTheGivenTime) {
  ScopedTz tz("UTC");
  EXPECT_EQ(parse_due("2026-10-27"), (Due{utc_ms(2026, 10, 27, 12), true}));
  EXPECT_EQ(parse_due(" 2026-10-27 ", "14:30"), (Due{utc_ms(2026, 10, 27, 14, 30), false}));
  EXPECT_EQ(parse_due("2026-10-27", "   "), (Due{utc_ms(2026, 10, 27, 12), true}));
}

TEST(LocalDates, ParseDueRefusesTextsThatDoNotReadInFull) {
  ScopedTz tz("UTC");
  struct Case {
    const char* date;
    std::optional<const char*> time;
  };
  for (auto c : {Case{"27/10/2026", {}}, Case{"2026-10-27x", {}}, Case{"2026-10-27 14:30", {}}, Case{"2026-02-30", {}},
                 Case{"", {}}, Case{"2026-10-27", "14:30:00"}, Case{"2026-10-27", "2:30pm"},
                 Case{"2026-10-27", "25:00"}, Case{"2026-10-27", "12:60"}, Case{"2026-10-27", "14:30Z"}}) {
    std::optional<std::string_view> time;
    if (c.time) time = *c.time;
    EXPECT_FALSE(parse_due(c.date, time)) << c.date << " " << c.time.value_or("-");
  }
}

TEST(LocalDates, SpringForwardGapMovesOneHourLater) {
  ScopedTz tz("Europe/Berlin");
  // 29 March 2026: 02:00 CET jumps to 03:00 CEST, so 02:30 does not exist and
  // becomes 03:30 CEST, 01:30 UTC.
  EXPECT_EQ(local_at(ymd(2026, 3, 29), 2 * 3600 + 1800), utc_ms(2026, 3, 29, 1, 30));
  EXPECT_EQ(parse_due("2026-03-29", "02:30"), (Due{utc_ms(2026, 3, 29, 1, 30), false}));
}

TEST(LocalDates, AutumnOverlapTakesTheStandardTimeReading) {
  ScopedTz tz("Europe/Berlin");
  // 25 October 2026: 03:00 CEST goes back to 02:00 CET; 02:30 happens at
  // 00:30 UTC and again at 01:30 UTC. The second, standard-time one counts.
  EXPECT_EQ(local_at(ymd(2026, 10, 25), 2 * 3600 + 1800), utc_ms(2026, 10, 25, 1, 30));
  ScopedTz ny("America/New_York");
  // 1 November 2026: 01:30 EDT (05:30 UTC), then 01:30 EST (06:30 UTC).
  EXPECT_EQ(local_at(ymd(2026, 11, 1), 3600 + 1800), utc_ms(2026, 11, 1, 6, 30));
}

TEST(LocalDates, LocalDateFollowsTheZoneOffset) {
  ScopedTz plus_two("Etc/GMT-2");  // two hours ahead of UTC all year
  std::int64_t late = utc_ms(2026, 3, 31, 23, 30);
  EXPECT_EQ(local_date(late), ymd(2026, 4, 1));
  EXPECT_EQ(due_day(late), 1u);
  ScopedTz utc("UTC");
  EXPECT_EQ(local_date(late), ymd(2026, 3, 31));
  EXPECT_EQ(local_date(-1), ymd(1969, 12, 31));  // the floor, not a truncation
}

TEST(LocalDates, AllDayDateReadsTheSameDayWithinElevenHours) {
  std::int64_t noon;
  {
    ScopedTz tz("Europe/Berlin");
    noon = parse_due("2026-10-27")->at;
  }
  for (const char* zone : {"Pacific/Honolulu", "America/New_York", "UTC", "Asia/Tokyo", "Asia/Kolkata"}) {
    ScopedTz tz(zone);
    EXPECT_EQ(local_date(noon), ymd(2026, 10, 27)) << zone;
  }
}

TEST(LocalDates, ZoneIsReadFromTzOnEveryCall) {
  std::int64_t t = utc_ms(2026, 6, 1, 12);
  struct Case {
    const char* tz;
    std::uint32_t local_seconds;
  };
  // A leading colon and a full path into the zone folder name the same zone;
  // an empty TZ means UTC.
  for (auto c : {Case{"Europe/Berlin", 14 * 3600}, Case{":Europe/Berlin", 14 * 3600},
                 Case{"/usr/share/zoneinfo/Asia/Tokyo", 21 * 3600}, Case{"", 12 * 3600}}) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(local_date_time(t)->seconds, c.local_seconds) << c.tz;
  }
}

TEST(LocalDates, InstantsOutsideTheCalendarHaveNoLocalDate) {
  ScopedTz tz("UTC");
  std::int64_t far = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(local_date(far), ymd(1970, 1, 1));
  EXPECT_FALSE(due_day(far));
  EXPECT_FALSE(due_day(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(local_at(ymd(2026, 1, 1), 0, 999'999), utc_ms(2026, 1, 1));  // sub-millisecond dropped
  EXPECT_EQ(local_at(ymd(2026, 1, 1), 0, 1'500'000), utc_ms(2026, 1, 1) + 1);
}

}  // namespace
}  // namespace qarn_core::repo::tasks
