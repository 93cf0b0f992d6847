// `list_upcoming_meetings` through cmd-harness: the window the page may ask
// for, and the supplied rows cleaned for display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "corvane/commands/calendar.hpp"
#include "harness_library.hpp"

namespace corvane::commands::calendar_test {
namespace {

using nlohmann::json;

constexpr std::string_view kNotUnderstoodSentence = "That request could not be understood.";

std::string window(std::int64_t from, std::int64_t until) {
  return json({{"from", from}, {"until", until}}).dump();
}

class UpcomingMeetings : public testing::HarnessLibrary {
 protected:
  // Adds a supplied row starting at `starts_at`; `columns` and `values` give
  // more of its columns.
  void row(std::string_view id, std::int64_t starts_at, std::string_view columns = "",
           std::string_view values = "") {
    sql("INSERT INTO upcoming_meetings (id, external_id, starts_at, supplied_by" + std::string(columns) +
        ") VALUES ('" + std::string(id) + "', 'x-" + std::string(id) + "', " + std::to_string(starts_at) +
        ", 'calendar-agent'" + std::string(values) + ")");
  }

  std::vector<std::string> ids_in(std::int64_t from, std::int64_t until) {
    std::vector<std::string> ids;
    for (const auto& view : answered("list_upcoming_meetings", window(from, until))) ids.push_back(view["id"]);
    return ids;
  }

  json attendees_of(std::string_view stored) {
    sql("DELETE FROM upcoming_meetings");
    row("u1", 1000, ", attendees", ", '" + std::string(stored) + "'");
    auto views = answered("list_upcoming_meetings", window(0, 2000));
    return views.size() == 1 ? views[0]["attendees"] : json();
  }
};

TEST_F(UpcomingMeetings, TheWindowIsAtMostSixtyTwoDaysAndNeverBackwards) {
  constexpr std::int64_t kLongest = 5'356'800'000;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  row("u1", 1000);
  EXPECT_EQ(answered("list_upcoming_meetings", window(1000, 1000)), json::array());
  EXPECT_THAT(ids_in(1000, 1000 + kLongest), ::testing::ElementsAre("u1"));
  for (const auto& [from, until] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {1000, 999}, {1000, 1001 + kLongest}, {kMin, kMax}, {kMax, kMin}}) {
    EXPECT_EQ(refused("list_upcoming_meetings", window(from, until)), kNotUnderstoodSentence) << from << ".." << until;
  }
  EXPECT_THAT(refused("list_upcoming_meetings", R"({"from":0})"), ::testing::HasSubstr("`until`"));
  EXPECT_THAT(refused("list_upcoming_meetings", R"({"from":0,"until":1.5})"), ::testing::HasSubstr("`until`"));
}

TEST_F(UpcomingMeetings, RowsFromTheStartOfTheWindowByStartThenId) {
  row("u3", 1000);
  row("u2", 1000);
  row("u1", 2000);
  row("u0", 999);
  EXPECT_THAT(ids_in(1000, 2000), ::testing::ElementsAre("u2", "u3"));
  EXPECT_THAT(ids_in(1000, 2001), ::testing::ElementsAre("u2", "u3", "u1"));
}

TEST_F(UpcomingMeetings, ARowIsShownWithBlankTextsAsNull) {
  row("u1", 1000, ", title, ends_at, source_app, attendees, auto_record",
      ", '  Plan  review ', 4000, '   ', '[\"Ann\"]', 2");
  row("u2", 1500, ", title, auto_record", ", '   ', 0");
  EXPECT_EQ(answered("list_upcoming_meetings", window(0, 2000)),
            json::parse(R"([{"id":"u1","title":"  Plan  review ","startsAt":1000,"endsAt":4000,"sourceApp":null,)"
                        R"("attendees":["Ann"],"autoRecord":true,"suppliedBy":"calendar-agent"},)"
                        R"({"id":"u2","title":null,"startsAt":1500,"endsAt":null,"sourceApp":null,)"
                        R"("attendees":[],"autoRecord":false,"suppliedBy":"calendar-agent"}])"));
  // The keys in the order the page reads them.
  ASSERT_FALSE(last_.lines.empty());
  EXPECT_THAT(last_.lines.back(), ::testing::HasSubstr(R"({"id":"u1","title":"  Plan  review ","startsAt":1000,)"
                                                          R"("endsAt":4000,"sourceApp":null,"attendees":["Ann"],)"
                                                          R"("autoRecord":true,"suppliedBy":"calendar-agent"})"));
}

TEST_F(UpcomingMeetings, AttendeesKeepOnlyTheirTrimmedNamesAndAtMostFifty) {
  EXPECT_EQ(attendees_of(R"([" Ann ",3,"",null,"Bo",["Cy"],{"name":"Di"},true])"), json({"Ann", "Bo"}));
  for (std::string_view stored : {R"({"name":"Ann"})", R"("Ann")", "Ann, Bo", ""})
    EXPECT_EQ(attendees_of(stored), json::array()) << stored;

  json sixty = json::array();
  for (int i = 0; i < 60; ++i) sixty.push_back("P" + std::to_string(i));
  auto kept = attendees_of(sixty.dump());
  ASSERT_EQ(kept.size(), 50u);
  EXPECT_EQ(kept.back(), "P49");
}

}  // namespace
}  // namespace corvane::commands::calendar_test
