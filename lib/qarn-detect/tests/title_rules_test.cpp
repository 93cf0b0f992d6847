#include <gtest/gtest.h>

#include "qarn_detect/title_rules.hpp"

namespace title_rules_test {

using namespace qarn_detect::apps;
using Name = std::optional<std::string>;

TEST(TitleClean, DropsInvisibleCharactersAndUnreadCounts) {
  EXPECT_EQ(clean("(3) Zoom Meeting"), "Zoom Meeting");
  EXPECT_EQ(clean("  (99+)  Chat "), "Chat");
  EXPECT_EQ(clean("() Chat"), "() Chat");
  EXPECT_EQ(clean("(a) Chat"), "(a) Chat");
  EXPECT_EQ(clean("\u200BWeekly\u00A0sync\uFEFF"), "Weekly sync");
}

TEST(TitleSplit, SplitsAtTheRightMostSeparator) {
  EXPECT_EQ(split_last("a - b \u2014 c"), (std::pair<std::string, std::string>{"a - b", "c"}));
  EXPECT_EQ(split_last("a \u2013 b - c"), (std::pair<std::string, std::string>{"a \u2013 b", "c"}));
  EXPECT_EQ(split_last("a-b"), std::nullopt);
}

TEST(TitleSplit, StripsASuffixPartAfterAnySeparator) {
  EXPECT_EQ(strip_suffix_part("Planning - ZOOM", "Zoom"), "Planning");
  EXPECT_EQ(strip_suffix_part("Planning | Zoom", "Zoom"), "Planning");
  EXPECT_EQ(strip_suffix_part("Planning|Zoom", "Zoom"), "Planning");
  EXPECT_EQ(strip_suffix_part("PlanningZoom", "Zoom"), std::nullopt);
}

TEST(TitleSplit, DropsTheCountOfFurtherPages) {
  EXPECT_EQ(strip_more_pages("Weekly sync and 3 more pages"), "Weekly sync");
  EXPECT_EQ(strip_more_pages("Weekly sync and 1 more page"), "Weekly sync");
  EXPECT_EQ(strip_more_pages("Weekly sync and more pages"), "Weekly sync and more pages");
  EXPECT_EQ(strip_more_pages("Weekly sync AND 12 MORE PAGES"), "Weekly sync");
}

TEST(TitleNames, RefusesGenericNamesAndChecksMeetCodes) {
  EXPECT_EQ(named("  Design review "), "Design review");
  EXPECT_EQ(named("Zoom Meeting"), std::nullopt);
  EXPECT_EQ(named("  "), std::nullopt);
  EXPECT_TRUE(is_meet_code("abc-defg-hij"));
  EXPECT_FALSE(is_meet_code("abc-defg-hi"));
  EXPECT_FALSE(is_meet_code("ABC-defg-hij"));
  EXPECT_FALSE(is_meet_code("abc-defg-hij-k"));
}

TEST(TitleNames, ReadsTeamsWebexAndSlackTitles) {
  EXPECT_EQ(teams_name("Weekly sync | Microsoft Teams"), "Weekly sync");
  EXPECT_EQ(teams_name("Compact meeting view | Weekly sync | Microsoft Teams"), "Weekly sync");
  EXPECT_EQ(teams_name("Chat | Project group | Microsoft Teams"), std::nullopt);
  EXPECT_EQ(teams_name("anna@example.com | Microsoft Teams"), std::nullopt);
  EXPECT_EQ(teams_name("Microsoft Teams"), std::nullopt);
  EXPECT_EQ(webex_name("Design review - Webex"), "Design review");
  EXPECT_EQ(webex_name("Meeting - Webex"), std::nullopt);
  EXPECT_EQ(webex_name("Anna's Personal Room"), "Anna's Personal Room");
  EXPECT_EQ(slack_huddle_name("Huddle in #design - Workspace - Slack"), "Huddle in #design");
  EXPECT_EQ(slack_huddle_name("Huddle with the design team | Slack"), "Huddle with the design team");
  EXPECT_EQ(slack_huddle_name("Huddle - Slack"), std::nullopt);
}

TEST(WebMeetings, RecogniseServicesAndMeetingNames) {
  struct Case {
    std::string_view title;
    std::optional<WebMeeting> expected;
  };
  const Case cases[] = {
      {"Meet", WebMeeting{"Google Meet", {}}},
      {"Meet - abc-defg-hij", WebMeeting{"Google Meet", {}}},
      {"Meet \u2013 Weekly sync", WebMeeting{"Google Meet", "Weekly sync"}},
      {"abc-defg-hij - Google Meet", WebMeeting{"Google Meet", {}}},
      {"Weekly sync | Microsoft Teams", WebMeeting{"Microsoft Teams", "Weekly sync"}},
      // Teams decides alone: its chat page is no meeting of any service.
      {"Chat | Zoom | Microsoft Teams", std::nullopt},
      {"Zoom Meeting", WebMeeting{"Zoom", {}}},
      {"Planning - Zoom", WebMeeting{"Zoom", "Planning"}},
      {"Meeting - Zoom", WebMeeting{"Zoom", {}}},
      {"Cisco Webex Meetings", WebMeeting{"Webex", {}}},
      {"Design review - Cisco Webex Meetings", WebMeeting{"Webex", "Design review"}},
      {"Standup - Whereby", WebMeeting{"Whereby", "Standup"}},
      {"Jitsi Meet", WebMeeting{"Jitsi Meet", {}}},
      {"Huddle in #design - Slack", WebMeeting{"Slack", "Huddle in #design"}},
      {"General - Discord", WebMeeting{"Discord", {}}},
      {"Inbox - Gmail", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(web_meeting(c.title), c.expected) << c.title;
}

}  // namespace title_rules_test
