#include <gtest/gtest.h>

#include "corvane/detect/calendar.hpp"

namespace detect_calendar_test {

using namespace corvane::detect::calendar;

constexpr std::int64_t kMinute = 60'000;
// 10:00 of some day.
constexpr std::int64_t kTen = 1'700'000'000'000;

UpcomingMeeting meeting(std::optional<std::string> title, std::int64_t starts, std::optional<std::int64_t> ends,
                        std::optional<std::string> source_app, bool auto_record = false) {
  UpcomingMeeting m;
  m.title = std::move(title);
  m.starts_at = starts;
  m.ends_at = ends;
  m.source_app = std::move(source_app);
  m.auto_record = auto_record;
  return m;
}

Candidate candidate(std::string app_id, std::string name, std::string source,
                    std::optional<std::string> title = std::nullopt) {
  return Candidate{.app_id = std::move(app_id), .app_name = std::move(name), .source = std::move(source),
                   .title = std::move(title)};
}

const Candidate kZoom = candidate("zoom", "Zoom", "zoom");
const Candidate kTeams = candidate("teams", "Microsoft Teams", "teams");

TEST(CalendarMatch, LendsTheTitleAndRecordingWishOfTheSameAppsMeeting) {
  const std::vector meetings = {meeting("Standup", kTen, kTen + 15 * kMinute, "Zoom", true)};
  const auto lent = apply(meetings, {kZoom}, kTen + 2 * kMinute);
  ASSERT_EQ(lent.size(), 1u);
  EXPECT_EQ(lent[0].title, "Standup");
  EXPECT_TRUE(lent[0].auto_record);
}

TEST(CalendarMatch, FollowsTheTimeWindows) {
  const std::vector soon = {meeting("Sync", kTen, kTen + 30 * kMinute, "Microsoft Teams")};
  EXPECT_TRUE(matched(soon, kTeams, kTen - 8 * kMinute)) << "starts within ten minutes";
  EXPECT_FALSE(matched(soon, kTeams, kTen - 11 * kMinute));
  const std::vector open_end = {meeting("Open", kTen, std::nullopt, "zoom")};
  EXPECT_TRUE(matched(open_end, kZoom, kTen + 59 * kMinute)) << "an hour without an end";
  EXPECT_FALSE(matched(open_end, kZoom, kTen + 60 * kMinute));
  // Equal distance: the earlier start wins.
  const std::vector two = {meeting("Late", kTen + 5 * kMinute, kTen + 30 * kMinute, "Zoom"),
                           meeting("Early", kTen - 5 * kMinute, kTen + 30 * kMinute, "Zoom")};
  auto best = matched(two, kZoom, kTen);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->meeting->title, "Early");
  EXPECT_EQ(best->strength, Strength::Strong);
}

TEST(CalendarMatch, LendsAWeakMatchOnlyOverATitleThatSaysNothing) {
  const std::vector one = {meeting("Board review", kTen, kTen + 30 * kMinute, " N/A ")};
  EXPECT_EQ(apply(one, {candidate("zoom", "Zoom", "zoom", "zoom call")}, kTen)[0].title, "Board review");
  EXPECT_EQ(apply(one, {candidate("zoom", "Zoom", "zoom", "Design crit")}, kTen)[0].title, "Design crit");
  EXPECT_EQ(apply(one, {candidate("chrome", "Google Chrome", "meet", "Google Meet call")}, kTen)[0].title,
            "Board review");

  const std::vector two = {meeting("A", kTen, kTen + 30 * kMinute, std::nullopt),
                           meeting("B", kTen, kTen + 30 * kMinute, std::nullopt)};
  EXPECT_FALSE(matched(two, kZoom, kTen));
  const std::vector webex = {meeting("Webex thing", kTen, kTen + 30 * kMinute, "Webex")};
  EXPECT_FALSE(matched(webex, kZoom, kTen));
}

TEST(CalendarMatch, ComparesApplicationsByWordsOrSquashedNames) {
  EXPECT_EQ(words("Zoom—Meeting (ÉTÉ)"), (std::vector<std::string>{"zoom", "meeting", "été"}));
  EXPECT_EQ(squashed("Microsoft-Teams 2"), "microsoftteams2");
  EXPECT_TRUE(same_app(kTeams, meeting("x", 0, std::nullopt, "MS teams")));
  EXPECT_TRUE(same_app(candidate("webex", "Webex", "unknown"), meeting("x", 0, std::nullopt, "WebEx")));
  EXPECT_FALSE(same_app(candidate("chrome", "Google Chrome", "browser"), meeting("x", 0, std::nullopt, "browser")));
  EXPECT_FALSE(same_app(kZoom, meeting("x", 0, std::nullopt, std::nullopt)));
}

}  // namespace detect_calendar_test
