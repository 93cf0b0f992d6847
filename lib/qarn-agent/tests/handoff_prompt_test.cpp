#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qarn_agent/prompt.hpp"

namespace qarn_agent::prompt::handoff_prompt_test {

using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffKind;

HandoffJob job_of(HandoffKind kind, std::optional<std::string> payload) {
  return HandoffJob{.id = "01JOB",
                    .kind = kind,
                    .executor = qarn_core::repo::Executor::laptop,
                    .state = qarn_core::repo::HandoffState::ready,
                    .payload = std::move(payload)};
}

TEST(HandoffPrompt, NamesTheMeetingTheJobAndTheTools) {
  const MeetingMeta meeting{"01MEET"};
  EXPECT_EQ(handoff(meeting, job_of(HandoffKind::handoff, std::nullopt), "Orvek"),
            "Orvek has a meeting ready for you: meeting 01MEET, hand-off job 01JOB. Use the corvane skill. Start with "
            "get_handoff for job 01JOB and finish with complete_handoff.");
  // A kind this version does not know is worded as a hand-off.
  EXPECT_EQ(handoff(meeting, job_of(HandoffKind::from_text("summary"), std::nullopt), "Orvek"),
            handoff(meeting, job_of(HandoffKind::handoff, std::nullopt), "Orvek"));
  EXPECT_EQ(handoff(meeting, job_of(HandoffKind::correction, "not json"), "Orvek"),
            "Orvek has a correction for meeting 01MEET (correction job 01JOB). A speaker in this meeting was renamed. "
            "Use the corvane skill. Call get_handoff for job 01JOB to see the identity changes, fix or retract "
            "anything you filed under the old label, then call complete_handoff.");
}

TEST(HandoffPrompt, TheChangeSentenceUsesTheCleanedLabelAndName) {
  struct Case {
    nlohmann::json payload;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {{{"from_label", "Speaker 2"}, {"to_name", "Ann  Lee\n"}},
       "The speaker labelled Speaker 2 is now known to be Ann Lee."},
      {{{"from_label", "Speaker 2"}, {"to_name", nullptr}}, "The speaker labelled Speaker 2 has been named."},
      {{{"from_label", 2}, {"to_name", "Ann"}}, "A speaker in this meeting is now known to be Ann."},
      {{{"from_label", " \t\x01 "}, {"to_name", "\x7f"}}, "A speaker in this meeting was renamed."},
      {nlohmann::json::array({"Speaker 2"}), "A speaker in this meeting was renamed."},
  };
  for (const auto& c : cases) EXPECT_EQ(what_changed(c.payload), c.sentence) << c.payload.dump();

  EXPECT_EQ(clean("  Ann\u00a0\u00a0Lee\u0085Jr \x1b"), "Ann Lee Jr");
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "\u00e9b";
  const auto cut = clean(long_name);
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, long_name.substr(0, 120));  // 80 characters, 40 of them two bytes long
  EXPECT_EQ(clean(std::string(79, 'a') + " b"), std::string(79, 'a') + " ");
}

}  // namespace qarn_agent::prompt::handoff_prompt_test
