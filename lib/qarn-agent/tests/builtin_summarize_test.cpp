// The built-in agent's AI phase: no call for a meeting without speech, and
// the number of chat calls a brief took.
#include "qarn_agent/brain/builtin/summarize_meeting.hpp"

#include <gtest/gtest.h>

#include "summarize_exchange_support.hpp"

namespace qarn_agent::brain::builtin {
namespace builtin_summarize_test {

using summarize::exchange_testing::finish;
using summarize::exchange_testing::run_against;
using summarize::exchange_testing::text_reply;
using summarize::exchange_testing::tool_reply;

source::BuiltinSource source_for(const qarn_test::FakeLlm& fake) {
  const summarize::Run run = run_against(fake);
  return {.profile = {.name = "Orvek"}, .model = run.model, .transport = run.transport,
          .context_tokens = run.context_tokens, .reply_tokens = run.reply_tokens};
}

summarize::SummarizeInput meeting_saying(std::string text) {
  summarize::SummarizeInput in;
  in.summary_template = templates::builtin().front();
  in.turns.push_back({"Speaker 1", std::move(text), 0});
  in.duration_ms = 60'000;
  return in;
}

TEST(BuiltinSummarize, BlankTranscriptMakesNoCall) {
  qarn_test::FakeLlm fake;
  const auto written = finish(summarize_meeting(source_for(fake), meeting_saying(" \n ")));
  ASSERT_FALSE(written);
  EXPECT_EQ(summarize::message(written.error()), "There is no transcript to summarize yet.");
  EXPECT_TRUE(fake.requests().empty());
}

TEST(BuiltinSummarize, CountsEveryCallOfTheBrief) {
  qarn_test::FakeLlm fake;
  fake.push(tool_reply({{"title", "Ship date"}, {"tldr", "We ship on Monday."}}));
  auto one = finish(summarize_meeting(source_for(fake), meeting_saying("We ship on Monday.")));
  ASSERT_TRUE(one) << summarize::message(one.error());
  EXPECT_EQ(one->brief.title, "Ship date");
  EXPECT_EQ(one->request_count, 1u);

  fake.push(text_reply("not a brief at all"));
  fake.push(tool_reply({{"title", "Repaired"}, {"tldr", "We ship on Monday."}}));
  auto repaired = finish(summarize_meeting(source_for(fake), meeting_saying("We ship on Monday.")));
  ASSERT_TRUE(repaired) << summarize::message(repaired.error());
  EXPECT_EQ(repaired->request_count, 2u);
}

}  // namespace builtin_summarize_test
}  // namespace qarn_agent::brain::builtin
