#include <gtest/gtest.h>

#include "qarn_import/time.hpp"

namespace qarn_import {
namespace {

LocalTime lt(int y, int mo, int d, int h, int mi, int s = 0) { return *LocalTime::make(y, mo, d, h, mi, s); }
Date day(int y, int m, int d) { return *Date::make(y, m, d); }
When utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return Utc{lt(y, mo, d, h, mi, s).as_if_utc_ms() + ms};
}

TEST(ImportTime, DatesExistOnlyInRangeAndOnRealDays) {
  EXPECT_TRUE(Date::make(2024, 2, 29));
  EXPECT_TRUE(Date::make(2000, 2, 29));
  EXPECT_FALSE(Date::make(2023, 2, 29));
  EXPECT_FALSE(Date::make(2100, 2, 29));
  EXPECT_FALSE(Date::make(1999, 12, 31));
  EXPECT_FALSE(Date::make(2101, 1, 1));
  EXPECT_EQ(day(2024, 2, 28).days_until(day(2024, 3, 1)), 2);
  EXPECT_EQ(day(2024, 3, 1).days_until(day(2024, 2, 28)), -2);
  EXPECT_FALSE(LocalTime::make(2024, 1, 1, 24, 0, 0));
  EXPECT_FALSE(LocalTime::make(2024, 1, 1, 0, 60, 0));
}

TEST(ImportTime, CivilTimeRoundTripsThroughUnixMilliseconds) {
  EXPECT_EQ(lt(2024, 1, 1, 0, 0).as_if_utc_ms(), 1'704'067'200'000);
  EXPECT_EQ(LocalTime::utc_civil(1'704'067'200'000), lt(2024, 1, 1, 0, 0));
  auto before_epoch = LocalTime::utc_civil(-1);
  EXPECT_EQ(before_epoch.year(), 1969);
  EXPECT_EQ(before_epoch.month(), 12);
  EXPECT_EQ(before_epoch.day(), 31);
  EXPECT_EQ(before_epoch.hour(), 23);
  EXPECT_EQ(before_epoch.minute(), 59);
  EXPECT_EQ(before_epoch.second(), 59);
  // Far instants clamp the year instead of wrapping.
  EXPECT_EQ(LocalTime::utc_civil(INT64_MIN).year(), 0);
  EXPECT_EQ(LocalTime::utc_civil(INT64_MAX).year(), 65535);
}

TEST(ImportTime, FindsStandAloneDates) {
  struct Case {
    const char* text;
    std::optional<Date> want;
  };
  const Case cases[] = {
      {"notes 2024-03-05 call", day(2024, 3, 5)},
      {"12024-03-05", std::nullopt},
      {"2024-03-055", std::nullopt},
      {"2024-13-05 and 2024-03-06", day(2024, 3, 6)},
      {"2024/03/05", std::nullopt},
      {"05.03.2024", std::nullopt},
      {"1999-03-05", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time::find_date(c.text), c.want) << c.text;
}

TEST(ImportTime, FindsDateTimesWithZones) {
  struct Case {
    const char* text;
    std::optional<When> want;
  };
  const Case cases[] = {
      {"Recorded 2024-03-05 14:30 PST", utc(2024, 3, 5, 22, 30)},
      {"2024-07-04 09:00 ET", utc(2024, 7, 4, 13, 0)},  // US summer time
      {"2024-01-04 09:00 ET", utc(2024, 1, 4, 14, 0)},  // US winter time
      {"2024-07-04 09:00 PT", utc(2024, 7, 4, 16, 0)},
      {"2024-03-05T14:30:15Z", utc(2024, 3, 5, 14, 30, 15)},
      {"2024-03-05 14:30 +0530", utc(2024, 3, 5, 9, 0)},
      {"2024-03-05 14:30 -03:30", utc(2024, 3, 5, 18, 0)},
      {"2024-03-05 14:30 +5", When{lt(2024, 3, 5, 14, 30)}},  // short offsets only after UTC/GMT
      {"2024-03-05 14:30 UTC+5", utc(2024, 3, 5, 9, 30)},
      {"2024-03-05 14:30:15.250 UTC", When{lt(2024, 3, 5, 14, 30, 15)}},  // the fraction hides the zone
      {"2024-03-05 14:30 Zulu", When{lt(2024, 3, 5, 14, 30)}},
      {"2024-03-05 14:30 CEST", utc(2024, 3, 5, 12, 30)},
      {"2024-03-05 24:00 UTC", std::nullopt},
      {"2024-03-05 14:30", When{lt(2024, 3, 5, 14, 30)}},
      {"2024-03-05", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time::find_time(c.text), c.want) << c.text;
}

TEST(ImportTime, DateTimeMatchEndsWhereTheClockEnds) {
  EXPECT_FALSE(time::find_time_at("2024-03-05 14:301"));
  auto seconds_unreadable = time::find_time_at("2024-03-05 14:30:7x");
  ASSERT_TRUE(seconds_unreadable);
  EXPECT_EQ(seconds_unreadable->first, lt(2024, 3, 5, 14, 30));
  EXPECT_EQ(seconds_unreadable->second, 16u);
  auto plus_digit = time::find_time_at("x 2024-03-05T+7:05 y");
  ASSERT_TRUE(plus_digit);
  EXPECT_EQ(plus_digit->first, lt(2024, 3, 5, 7, 5));
}

TEST(ImportTime, ReadsIsoStamps) {
  struct Case {
    const char* text;
    std::optional<When> want;
  };
  const Case cases[] = {
      {"2024-03-05", When{day(2024, 3, 5)}},
      {"2024-03-05x", std::nullopt},
      {"\"2024-03-05T10:30:00.5+01:00\"", utc(2024, 3, 5, 9, 30, 0, 500)},
      {"2024-03-05T10:30:00.123456Z", utc(2024, 3, 5, 10, 30, 0, 123)},
      {"2024-03-05T10:30:00.12-0100", utc(2024, 3, 5, 11, 30, 0, 120)},
      {"2024-03-05 10:30", When{lt(2024, 3, 5, 10, 30)}},
      {"2024-03-05t10:30z", utc(2024, 3, 5, 10, 30)},
      {"2024-03-05T10:30:00 UTC", std::nullopt},
      {"2024-03-05T24:00", std::nullopt},
      {"2024-03-05T10:30:", std::nullopt},
      {"2024-03-05T10:30:5", std::nullopt},
      {"2024-03-05T10:30.", std::nullopt},
      {"2024-03-05T10:30+05", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time::parse_iso(c.text), c.want) << c.text;
}

TEST(ImportTime, ReadsTranscriptClocksAndRefusesOthers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"1:02", 62'000},         {"01:02:03,5", 3'723'500}, {"100:00:00", 360'000'000},
      {"10:30", 630'000},       {"00:00:01,05", 1'050},    {"00:00:01.005", 1'005},
      {"1:2", std::nullopt},    {"1:60", std::nullopt},    {"1", std::nullopt},
      {"01:02:03:04", std::nullopt}, {"1:02.", std::nullopt}, {"1:02.1234", std::nullopt},
      {"1000:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time::parse_clock(c.text), c.want) << c.text;
  EXPECT_EQ(time::find_clocks("[00:01:02] Ann: at 10:30, then 2024"), (std::vector<std::int64_t>{62'000, 630'000}));
}

TEST(ImportTime, ReadsZonesAtTheStartOfAText) {
  using K = ZoneMatch::Kind;
  struct Case {
    const char* text;
    std::optional<ZoneMatch> want;
  };
  const Case cases[] = {
      {"CEST", ZoneMatch{K::Fixed, 120, 4}},
      {"CT.", ZoneMatch{K::UsRule, -360, 2}},
      {"ETA", std::nullopt},
      {"+05:30", ZoneMatch{K::Fixed, 330, 6}},
      {"+05", std::nullopt},
      {"GMT+1", ZoneMatch{K::Fixed, 60, 5}},
      {"GMT-03:30", ZoneMatch{K::Fixed, -210, 9}},
      {"UTC+15", ZoneMatch{K::Fixed, 0, 3}},
      {"PST,", ZoneMatch{K::Fixed, -480, 3}},
      {"Zé", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time::parse_zone(c.text), c.want) << c.text;
  EXPECT_FALSE(time::offset_at("+05:3", false));
  EXPECT_FALSE(time::offset_at("+0530:", false));
  EXPECT_FALSE(time::offset_at("+", true));
  EXPECT_EQ(time::offset_at("+5:30x", true), (std::pair<std::int32_t, std::size_t>{330, 5}));
}

TEST(ImportTime, UsDaylightSavingSwitchesAtTwoInTheMorning) {
  EXPECT_FALSE(time::us_daylight(lt(2024, 3, 10, 1, 59)));
  EXPECT_TRUE(time::us_daylight(lt(2024, 3, 10, 2, 0)));
  EXPECT_TRUE(time::us_daylight(lt(2024, 11, 3, 1, 59)));
  EXPECT_FALSE(time::us_daylight(lt(2024, 11, 3, 2, 0)));
  EXPECT_FALSE(time::us_daylight(lt(2024, 12, 1, 12, 0)));
  EXPECT_TRUE(time::us_daylight(lt(2025, 3, 9, 3, 0)));
  EXPECT_FALSE(time::us_daylight(lt(2025, 3, 8, 3, 0)));
}

}  // namespace
}  // namespace qarn_import
