// Titles and start times read from recording file names, and local clock
// readings turned into instants under POSIX TZ rules (no zone database is
// needed): the stamp shapes, the separators, the titles that say nothing,
// and the times a daylight-saving change skips or repeats.
#include <gtest/gtest.h>

#include <functional>

#include "corvane/commands/import_names.hpp"
#include "lib/qarn-core/tests/local_time_support.hpp"

namespace corvane::import_names_test {

using commands::import_names::hints_for;
using commands::import_names::LocalTime;
using commands::import_names::local_to_utc_ms;
namespace names = commands::import_names;
using qarn_core::testing::ScopedTz;
using qarn_core::testing::utc_ms;

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";

LocalTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  return LocalTime::from_fields(static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(mo),
                                static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(h),
                                static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s));
}

TEST(ImportNames, FileNamesGiveATimeAndATitle) {
  struct Case {
    const char* path;
    std::optional<LocalTime> time;
    std::optional<std::string> title;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"/in/2024-03-05 14-30 Weekly_sync.m4a", at(2024, 3, 5, 14, 30), "Weekly sync"},
      {"/in/2024-03-05_14.30.15.wav", at(2024, 3, 5, 14, 30, 15), none},
      {"/in/2024-03-05T14:30:15 Board.wav", at(2024, 3, 5, 14, 30, 15), "Board"},
      {"/in/20240305-143000.wav", at(2024, 3, 5, 14, 30), none},
      {"/in/20240305143000 Retro.wav", at(2024, 3, 5, 14, 30), "Retro"},
      {"/in/IMG_20240305_143000.mp4", at(2024, 3, 5, 14, 30), "IMG"},
      // A space is a separator; a comma and a space are two characters.
      {"/in/2024-03-05 14-30-07 notes.m4a", at(2024, 3, 5, 14, 30, 7), "notes"},
      {"/in/2024-03-05 14-30 07 notes.m4a", at(2024, 3, 5, 14, 30, 7), "notes"},
      {"/in/2024-03-05 14-30, 07 notes.m4a", at(2024, 3, 5, 14, 30), "07 notes"},
      // Every stamp leaves the title; the first one is the time.
      {"/in/2024-03-05 14-30 and 2024-03-06 09-00.m4a", at(2024, 3, 5, 14, 30), "and"},
      // The calendar is checked later, by the zone conversion.
      {"/in/2024-02-31 10-00 x.m4a", at(2024, 2, 31, 10, 0), "x"},
      {"/in/2099-12-31 23-59.m4a", at(2099, 12, 31, 23, 59), none},
      {"/in/2024-13-05 14-30.m4a", std::nullopt, none},
      {"/in/2101-01-01 00-00.m4a", std::nullopt, none},
      {"/in/2024-03-05.m4a", std::nullopt, none},
      {"/in/2024-3-5 9-30.m4a", std::nullopt, none},
      {"/in/2024-03-05 - 14-30 Sync.m4a", std::nullopt, "2024-03-05 14-30 Sync"},
      {"/in/Standup recording.m4a", std::nullopt, "Standup"},
      {"/in/Team sync - meeting recording.m4a", std::nullopt, "Team sync"},
      {"/in/Weekly sync recording.m4a", std::nullopt, "Weekly sync"},
      {"/in/Standup, recording.m4a", std::nullopt, "Standup,"},
      {"/in/Zoom Meeting (2).m4a", std::nullopt, "Zoom Meeting (2)"},
      {"/in/audio notes.wav", std::nullopt, "audio notes"},
      {"/in/Recording.m4a", std::nullopt, none},
      {"/in/recording 3.m4a", std::nullopt, none},
      {"/in/Recording 3.m4a", std::nullopt, none},
      {"/in/New Recording 2.m4a", std::nullopt, none},
      {"/in/Voice Memo 12.m4a", std::nullopt, none},
      {"/in/untitled (1).wav", std::nullopt, none},
      {"/in/#12.wav", std::nullopt, none},
      {"/in/-- , --.wav", std::nullopt, none},
      {"/in/Planning:  Q3 .. review.ogg", std::nullopt, "Planning: Q3 review"},
      {"/in/Caf\xc3\xa9\xe3\x80\x80sync.wav", std::nullopt, "Caf\xc3\xa9 sync"},
      {"/in/bad\xff name.wav", std::nullopt, "bad\xef\xbf\xbd name"},
      {"", std::nullopt, none},
  };
  for (const auto& c : cases) {
    const auto hints = hints_for(c.path);
    EXPECT_EQ(hints.time, c.time) << c.path;
    EXPECT_EQ(hints.title, c.title) << c.path;
  }
}

TEST(ImportNames, ANameWithoutAStampTakesTheTimeOfItsOwnFolderOnly) {
  const auto from_folder = hints_for("/in/Call 20240305_143000/Standup.m4a");
  EXPECT_EQ(from_folder.time, at(2024, 3, 5, 14, 30));
  EXPECT_EQ(from_folder.title, "Standup");  // the folder's words are not the title
  EXPECT_EQ(hints_for("/in/Call 20240305_143000/parts/Standup.m4a").time, std::nullopt);
  // The file's own stamp wins over its folder's.
  EXPECT_EQ(hints_for("/in/Call 20240305_143000/2024-04-01 09-00.m4a").time, at(2024, 4, 1, 9, 0));
}

TEST(ImportNames, NumbersAndStampsStayWithinTheirLimits) {
  EXPECT_EQ(names::num("x4294967295", 1, 11), 4294967295u);
  EXPECT_EQ(names::num("4294967296", 0, 10), std::nullopt);
  EXPECT_EQ(names::num("12a4", 0, 4), std::nullopt);
  EXPECT_EQ(names::num("12", 1, 1), std::nullopt);
  EXPECT_EQ(names::stamp(2000, 1, 1, 0, 0, 0), at(2000, 1, 1, 0, 0));
  EXPECT_EQ(names::stamp(2100, 12, 31, 23, 59, 59), at(2100, 12, 31, 23, 59, 59));
  EXPECT_EQ(names::stamp(2024, 2, 31, 0, 0, 0), at(2024, 2, 31, 0, 0));
  for (auto refused : {names::stamp(1999, 12, 31, 0, 0, 0), names::stamp(2024, 0, 1, 0, 0, 0),
                       names::stamp(2024, 1, 32, 0, 0, 0), names::stamp(2024, 1, 1, 24, 0, 0),
                       names::stamp(2024, 1, 1, 0, 60, 0), names::stamp(2024, 1, 1, 0, 0, 60)})
    EXPECT_EQ(refused, std::nullopt);
  EXPECT_EQ(names::split_compact("20240305", "143059"), at(2024, 3, 5, 14, 30, 59));
  EXPECT_EQ(names::split_compact("2024030x", "143059"), std::nullopt);
  EXPECT_EQ(names::split_compact("20240305", "246000"), std::nullopt);
}

TEST(ImportNames, SkippedAndRepeatedLocalTimesInCentralEurope) {
  ScopedTz tz(kCentralEurope);
  EXPECT_EQ(local_to_utc_ms(at(2024, 3, 31, 2, 30)), std::nullopt);  // the clocks jump from 02:00 to 03:00
  EXPECT_EQ(local_to_utc_ms(at(2024, 2, 30, 0, 0)), std::nullopt);
  EXPECT_EQ(local_to_utc_ms(at(2023, 2, 29, 12, 0)), std::nullopt);
  EXPECT_EQ(local_to_utc_ms(at(2024, 2, 29, 12, 0)), utc_ms(2024, 2, 29, 11, 0));
  // 02:30 happens twice on 27 October; the first is in summer time.
  EXPECT_EQ(local_to_utc_ms(at(2024, 10, 27, 2, 30)), utc_ms(2024, 10, 27, 0, 30));
  EXPECT_EQ(local_to_utc_ms(at(2024, 10, 27, 3, 0)), utc_ms(2024, 10, 27, 2, 0));
  EXPECT_EQ(local_to_utc_ms(at(2024, 3, 31, 3, 0)), utc_ms(2024, 3, 31, 1, 0));
  EXPECT_EQ(local_to_utc_ms(at(2024, 7, 1, 9, 15, 42)), utc_ms(2024, 7, 1, 7, 15, 42));
  EXPECT_EQ(names::unix_tz::offset_at(utc_ms(2024, 1, 15, 12) / 1000), 3600);
  EXPECT_EQ(names::unix_tz::offset_at(utc_ms(2024, 7, 15, 12) / 1000), 7200);
}

TEST(ImportNames, UsEasternTimesAndTheCallableForm) {
  ScopedTz tz(kUsEastern);
  const std::function<std::optional<std::int64_t>(const LocalTime&)> convert = names::local_time_to_utc_ms;
  EXPECT_EQ(convert(at(2024, 3, 5, 14, 30)), utc_ms(2024, 3, 5, 19, 30));
  EXPECT_EQ(convert(at(2024, 7, 4, 14, 30)), utc_ms(2024, 7, 4, 18, 30));
  EXPECT_EQ(convert(at(2024, 3, 10, 2, 30)), std::nullopt);
  EXPECT_EQ(convert(at(2024, 11, 3, 1, 30)), utc_ms(2024, 11, 3, 5, 30));
  EXPECT_EQ(names::unix_tz::offset_at(utc_ms(2024, 1, 1) / 1000), -5 * 3600);
}

TEST(ImportNames, AZoneWithoutDaylightSavingGivesEveryTimeOneInstant) {
  ScopedTz tz("JST-9");
  for (int day = 1; day <= 28; day += 3)
    for (int hour = 0; hour < 24; ++hour) {
      const auto local = at(2024, 3, day, hour, 17, 5);
      EXPECT_EQ(local_to_utc_ms(local), local.as_if_utc_ms() - 9 * 3'600'000) << day << " " << hour;
    }
}

TEST(ImportNames, AChangedZoneAppliesWithoutARestart) {
  ScopedTz tz("UTC0");
  EXPECT_EQ(local_to_utc_ms(at(2024, 5, 1, 12, 0)), utc_ms(2024, 5, 1, 12, 0));
  ::setenv("TZ", "JST-9", 1);  // no tzset here: the conversion reloads the zone itself
  EXPECT_EQ(local_to_utc_ms(at(2024, 5, 1, 12, 0)), utc_ms(2024, 5, 1, 3, 0));
}

}  // namespace corvane::import_names_test
