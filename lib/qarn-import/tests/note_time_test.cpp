#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "qarn_import/note_time.hpp"

namespace qarn_import::note {
namespace {

using qarn_import::testing::day;
using qarn_import::testing::local;
using qarn_import::testing::utc;

TEST(ImportNoteTime, HeaderTimeNeedsAZoneAMarkerOrAnAdjacentDate) {
  struct Case {
    const char* header;
    std::optional<Date> hint;
    std::optional<When> want;
  };
  const Case cases[] = {
      {"Tuesday 2024-03-05 14:30", {}, When{local(2024, 3, 5, 14, 30)}},
      {"**Date:** 2024-03-05 · **Time:** 14:30", {}, std::nullopt},
      {"**When:** 2024-03-05, 9:00 – 9:45 am PST", {}, utc(2024, 3, 5, 17, 0)},
      {"**When:** 2024-07-05, 9:00 – 9:45 am ET", {}, utc(2024, 7, 5, 13, 0)},
      {"Call at 2:30 PM", day(2024, 3, 5), When{local(2024, 3, 5, 14, 30)}},
      {"Call at 2:30 PM", {}, std::nullopt},
      {"2024-03-05 12:15 am", {}, When{local(2024, 3, 5, 0, 15)}},
      {"2024-03-05 13:00 pm", {}, std::nullopt},
      {"2024-03-05 12:00 pm", {}, When{local(2024, 3, 5, 12, 0)}},
      {"2024-03-05 release 2.10:30 PST", {}, std::nullopt},
      {"2024-03-05T10:30:61 PST", {}, std::nullopt},
      {"2024-03-05 10:301 UTC", {}, std::nullopt},
      {"Start 14:30 UTC\nDate 2024-03-05", {}, utc(2024, 3, 5, 14, 30)},
      {"Start 14:30 UTC\nDate 2024-03-05", day(2024, 4, 1), utc(2024, 4, 1, 14, 30)},
      {"2024-03-05T10:30:15 +01:00", {}, utc(2024, 3, 5, 9, 30, 15)},
      {"at 9:00 a.m. CET on 2024-03-05", {}, utc(2024, 3, 5, 8, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(header_time(c.header, c.hint), c.want) << c.header;
}

TEST(ImportNoteTime, LengthsInMinutes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"Duration: 45 min", 2'700'000},  {"**Length:** 1.5 mins", 90'000}, {"45min", 2'700'000},
      {"2 mint", std::nullopt},         {"0 min", std::nullopt},          {"1440 minutes", std::nullopt},
      {"10:45 min", std::nullopt},      {"1439.99 minutes", 86'399'400},  {"Length: **30** minutes", 1'800'000},
  };
  for (const auto& c : cases) EXPECT_EQ(header_minutes(c.text), c.want) << c.text;
}

TEST(ImportNoteTime, LengthsInHoursAndMinutes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  constexpr std::int64_t kMin = 60'000;
  const Case cases[] = {
      // What the program's own exports write after the start.
      {"2026-12-29 09:00 \u00B7 1 h 3 min \u00B7 Work", 63 * kMin},
      {"2026-12-28 09:00 \u00B7 10 h 0 min", 600 * kMin},
      {"2 h 30 min", 150 * kMin},
      {"1 hr 5 min", 65 * kMin},
      {"1h", 60 * kMin},
      {"2 h", 120 * kMin},
      {"1.5 hours", 90 * kMin},
      {"Duration: 2 hours 15 minutes", 135 * kMin},
      {"**1** h **3** min", 63 * kMin},
      {"0 h 0 min", std::nullopt},
      {"1 hat", std::nullopt},
      {"1 h 3", 60 * kMin},
      // A length is read whole or not at all, never a part of it: a day and
      // more is a length the program writes for a long recording.
      {"2026-12-29 09:00 \u00B7 24 h 0 min", 1440 * kMin},
      {"24 h", 1440 * kMin},
      {"25 h 1 min", 1501 * kMin},
      {"48 h 5 min", 2885 * kMin},
      {"1000 h 5 min", std::nullopt},
      {"1,5 h", 90 * kMin},
      {"Dauer: 1,25 Stunden, 1,5 h", 90 * kMin},
      {"1,500 min", std::nullopt},
      {"1h3m", 63 * kMin},
      {"1h 3m 30s", 63 * kMin + 30'000},
      {"1 h 3 min 20 s", 63 * kMin + 20'000},
      {"3m", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(header_minutes(c.text), c.want) << c.text;
}

FrontMatter fm(std::initializer_list<std::pair<const char*, const char*>> entries) {
  FrontMatter out;
  for (const auto& [k, v] : entries) out.set(k, Value(std::string(v)));
  return out;
}

TEST(ImportNoteTime, FrontMatterRecordingTimes) {
  EXPECT_EQ(fm_recorded(fm({{"recorded_local", "2024-03-05 14:30"}, {"date", "2024-03-05"}})),
            When{local(2024, 3, 5, 14, 30)});
  EXPECT_EQ(fm_recorded(fm({{"recorded_local", "2024-03-05 14:30"}, {"date", "2024-03-06"}})), When{day(2024, 3, 6)});
  EXPECT_EQ(fm_recorded(fm({{"recorded_local", "2024-03-05 14:30"}, {"date", "tbd"}})), std::nullopt);
  EXPECT_EQ(fm_recorded(fm({{"recorded_local", "2024-03-05 14:30"}})), When{local(2024, 3, 5, 14, 30)});
  EXPECT_EQ(fm_recorded(fm({{"source_recorded_local", "2024-03-05 14:30 CET"}})), utc(2024, 3, 5, 13, 30));
  EXPECT_EQ(fm_recorded(fm({{"date", "2024-03-05T10:00:00Z"}})), utc(2024, 3, 5, 10, 0));
  EXPECT_EQ(when_from_front_matter(fm({{"recorded_utc", "2024-03-05T14:30:00Z"}, {"date", "2024-03-01"}})),
            utc(2024, 3, 5, 14, 30));
  EXPECT_EQ(when_from_front_matter(fm({{"recorded_utc", "2024-03-05"}, {"date", "2024-03-01"}})),
            When{day(2024, 3, 1)});
}

}  // namespace
}  // namespace qarn_import::note
