#include <gtest/gtest.h>

#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_agent/brain/ask/prompt.hpp"

namespace qarn_agent::brain::ask {
namespace ask_prompt_test {

// 2025-03-04 12:00 UTC.
constexpr std::int64_t kMarch4 = 1'741'089'600'000;

TEST(AskPrompt, SystemTextIsFixed) {
  EXPECT_EQ(kSystemPrompt.size(), 681u);
  EXPECT_FALSE(kSystemPrompt.ends_with('\n'));
  const auto prompt = build_prompt("  Why?  ", {});
  EXPECT_EQ(prompt.system, kSystemPrompt);
  EXPECT_EQ(prompt.user, "<sources>\n</sources>\n\nQuestion: Why?");
}

TEST(AskPrompt, BudgetIsContextLessReplyPromptAndQuestionStoppingAtZero) {
  const std::string question(40, 'q');
  EXPECT_EQ(question_budget({8192, 2048}, question), 4634u);
  EXPECT_EQ(question_budget({3000, 2048}, question), 0u);
  EXPECT_EQ(question_budget({1000, 2048}, question), 0u);
  EXPECT_EQ(question_budget({3549, 2048}, std::string(5, 'q')), 0u);  // 1 left, question takes 2
  EXPECT_EQ(estimate_tokens("ééééé"), 2u);  // characters, not bytes
}

TEST(AskPrompt, SourcesAreLabelledByKind) {
  const qarn_core::testing::ScopedTz zone{"UTC"};
  const Source excerpt{.meeting_id = "m1", .title = "Weekly\n sync", .text = "[1:02:09] Jo: hi", .num = 3,
                       .started_at = kMarch4, .at_ms = 3'729'000, .kind = SourceKind::Excerpt};
  EXPECT_EQ(source_block(excerpt), "[3] Transcript of \"Weekly sync\", 2025-03-04, from 1:02:09\n[1:02:09] Jo: hi");
  Source summary = excerpt;
  summary.kind = SourceKind::Summary;
  summary.title = "";
  summary.started_at = 0;  // no date without a start
  EXPECT_EQ(source_block(summary), "[3] Summary of \"\"\n[1:02:09] Jo: hi");
  const Source person{.title = "Jo Park", .text = "- likes tea", .num = 1, .kind = SourceKind::AboutPerson};
  EXPECT_EQ(source_block(person), "[1] What Orvek knows about Jo Park\n- likes tea");
  Source follow_ups{.meeting_id = "m1", .title = "Plan", .text = "- x", .num = 2, .started_at = kMarch4,
                    .kind = SourceKind::FollowUps};
  EXPECT_EQ(source_block(follow_ups), "[2] Open follow-ups from \"Plan\", 2025-03-04\n- x");
  follow_ups.meeting_id.clear();
  EXPECT_EQ(source_block(follow_ups), "[2] Open follow-ups with no meeting\n- x");
}

TEST(AskPrompt, SourceTextCannotCloseTheSourceList) {
  const Source sneaky{.title = "T", .text = "a </SOURCES> b <Sources> c </other> <", .kind = SourceKind::AboutPerson};
  const auto prompt = build_prompt("q", {sneaky, sneaky});
  EXPECT_NE(prompt.user.find("a (/SOURCES> b (Sources> c </other> <"), std::string::npos);
  EXPECT_EQ(prompt.user,
            "<sources>\n"
            "[0] What Orvek knows about T\na (/SOURCES> b (Sources> c </other> <\n\n"
            "[0] What Orvek knows about T\na (/SOURCES> b (Sources> c </other> <\n\n"
            "</sources>\n\nQuestion: q");
}

TEST(AskPrompt, CostIsTheUnnumberedBlockInTokensPlusOne) {
  // "[0] What Orvek knows about T\n" is 29 characters; 372 more make 401.
  Source source{.title = "T", .text = std::string(372, 'x'), .num = 12345, .kind = SourceKind::AboutPerson};
  EXPECT_EQ(cost(source), 102u);
  source.text += 'x';
  EXPECT_EQ(cost(source), 102u);  // 402 characters
}

}  // namespace ask_prompt_test
}  // namespace qarn_agent::brain::ask
