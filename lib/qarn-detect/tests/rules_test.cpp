#include <gtest/gtest.h>

#include "qarn_detect/detector.hpp"
#include "qarn_detect/rules.hpp"

namespace rules_test {

using namespace qarn_detect::rules;
using qarn_detect::detector::Candidate;
using qarn_detect::detector::Event;

Candidate call(std::string app_id, std::optional<std::string> title, bool bare_browser = false,
               bool auto_record = false) {
  return Candidate{app_id, app_id + " app", "unknown", std::move(title), bare_browser, auto_record};
}

TEST(MeetingRules, KeyTitlesByTheirNormalisedForm) {
  EXPECT_EQ(normalize_title("  Weekly\u3000  SYNC\t\u00C9T\u00C9 "), "weekly sync \u00E9t\u00E9");
  DetectSettings settings;
  settings.set_meeting_rule("  Weekly   Sync ", MeetingRule::Never);
  EXPECT_EQ(settings.meeting_rules, (decltype(settings.meeting_rules){{"weekly sync", MeetingRule::Never}}));
  EXPECT_EQ(settings.meeting_rule("WEEKLY SYNC"), MeetingRule::Never);
  settings.set_meeting_rule("   ", MeetingRule::Always);
  EXPECT_EQ(settings.meeting_rules.size(), 1u);
  settings.set_meeting_rule("weekly sync", std::nullopt);
  EXPECT_TRUE(settings.meeting_rules.empty());
}

TEST(Decide, PutsTitleRulesBeforeAppRulesBeforeTheCalendar) {
  DetectSettings settings;
  settings.app_rules = {{"zoom", AppRule::Always}, {"slack", AppRule::Never}, {"chrome", AppRule::Always}};
  settings.set_meeting_rule("Board", MeetingRule::Never);
  settings.set_meeting_rule("slack app call", MeetingRule::Always);
  struct Case {
    Candidate candidate;
    AppRule expected;
  };
  const Case cases[] = {
      {call("teams", "Planning"), AppRule::Ask},
      {call("teams", "Planning", false, /*auto_record=*/true), AppRule::Always},
      {call("zoom", "Planning"), AppRule::Always},
      {call("zoom", " board ", false, true), AppRule::Never},
      // A title of white space only is keyed by the application's name.
      {call("slack", "  "), AppRule::Always},
      {call("slack", "Huddle"), AppRule::Never},
      {call("chrome", std::nullopt, /*bare_browser=*/true), AppRule::Ask},
      {call("firefox", std::nullopt, true, true), AppRule::Ask},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settings.decide(c.candidate), c.expected)
        << c.candidate.app_id << " " << c.candidate.title.value_or("-");
}

TEST(LearnedRules, ReportWhetherTheSettingsChanged) {
  DetectSettings settings;
  EXPECT_TRUE(settings.apply({Event::AppRule{"zoom", AppRule::Ask}}));
  EXPECT_EQ(settings.app_rules.at("zoom"), AppRule::Ask);
  EXPECT_FALSE(settings.apply({Event::AppRule{"zoom", AppRule::Ask}}));
  EXPECT_TRUE(settings.apply({Event::AppRule{"zoom", AppRule::Always}}));
  EXPECT_TRUE(settings.apply({Event::MeetingRule{"Weekly  Sync", MeetingRule::Always}}));
  EXPECT_EQ(settings.meeting_rules.count("weekly sync"), 1u);
  EXPECT_FALSE(settings.apply({Event::MeetingRule{"weekly sync", MeetingRule::Always}}));
  EXPECT_FALSE(settings.apply({Event::MeetingRule{"   ", MeetingRule::Always}}));
  EXPECT_FALSE(settings.apply({Event::Stop{3}}));
}

}  // namespace rules_test
