#include <gtest/gtest.h>

#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "qarn_agent/brain/summarize/parts.hpp"
#include "summarize_exchange_support.hpp"

namespace qarn_agent::brain::summarize {
namespace summarize_parts_test {

using exchange_testing::api_error;
using exchange_testing::finish;
using exchange_testing::last_message;
using exchange_testing::run_against;
using exchange_testing::text_reply;
using exchange_testing::tool_reply;
using nlohmann::json;

// A window of 1500 tokens leaves less than the 2000-character minimum for
// transcript lines, so three turns of 1500 characters are three parts.
constexpr std::uint64_t kSmallWindow = 1500;
constexpr std::uint32_t kSmallReply = 200;

SummarizeInput three_part_meeting() {
  SummarizeInput in;
  in.summary_template = templates::builtin().front();
  in.title = "Planning";
  for (int i = 0; i < 3; ++i)
    in.turns.push_back(TurnLine{"Speaker 1", std::string(1500, char('a' + i)), std::uint64_t(i) * 60'000});
  return in;
}

json part_brief(int i, std::size_t tldr_chars = 20) {
  return {{"tldr", std::string(tldr_chars, 'x') + " part " + std::to_string(i) + "."},
          {"decisions", {{{"text", "Decision " + std::to_string(i)}, {"at", std::to_string(i) + ":00"}}}}};
}

TEST(SummarizeParts, AShortMeetingIsOneCallWithoutAPartLine) {
  qarn_test::FakeLlm fake;
  fake.push(tool_reply(part_brief(1)));
  summarize::Run run = run_against(fake);
  SummarizeInput in = three_part_meeting();
  in.turns.resize(1);
  in.turns[0].text = "We ship on Monday.";
  const auto brief = finish(brief_in_parts(run, in));
  ASSERT_TRUE(brief.has_value());
  ASSERT_EQ(fake.requests().size(), 1u);
  const std::string sent = last_message(fake.requests()[0]);
  EXPECT_EQ(sent.find("This is part"), std::string::npos);
  EXPECT_NE(sent.find("[0:00] Speaker 1: We ship on Monday."), std::string::npos);
}

TEST(SummarizeParts, EachPartThenOneMergeCall) {
  qarn_test::FakeLlm fake;
  for (int i = 1; i <= 3; ++i) fake.push(tool_reply(part_brief(i)));
  fake.push(tool_reply({{"title", "Merged by the model"}, {"tldr", "All parts."}}));
  summarize::Run run = run_against(fake, kSmallWindow, kSmallReply);
  const auto brief = finish(brief_in_parts(run, three_part_meeting()));
  ASSERT_TRUE(brief.has_value()) << message(brief.error());
  EXPECT_EQ(brief->title, "Merged by the model");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(last_message(requests[i]).find(fmt::format("This is part {} of 3 of the transcript.", i + 1)),
              std::string::npos);
  }
  const std::string merge = last_message(requests[3]);
  EXPECT_NE(merge.find("summarized in 3 parts"), std::string::npos);
  EXPECT_NE(merge.find("Part 3 of 3:\n{\"decisions\":[{\"at\":\"3:00\",\"text\":\"Decision 3\"}]"), std::string::npos);
  EXPECT_TRUE(requests[3].at("body").contains("tools"));
  EXPECT_EQ(run.request_count, 4u);
}

TEST(SummarizeParts, AFailingPartEndsTheSummaryBeforeAnyMerge) {
  qarn_test::FakeLlm fake;
  fake.push(tool_reply(part_brief(1)));
  fake.push(api_error(500, "Server melted."));
  fake.push(tool_reply(part_brief(3)));
  fake.push(tool_reply(part_brief(4)));
  summarize::Run run = run_against(fake, kSmallWindow, kSmallReply);
  const auto brief = finish(brief_in_parts(run, three_part_meeting()));
  ASSERT_FALSE(brief.has_value());
  EXPECT_EQ(message(brief.error()), "The AI request failed. The API answered 500: Server melted.");
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST(SummarizeParts, AMergeThatDoesNotFitIsDoneInTheApp) {
  qarn_test::FakeLlm fake;
  qarn_core::pipeline::testing_support::LogCapture log;
  for (int i = 1; i <= 3; ++i) fake.push(tool_reply(part_brief(i, 2000)));
  summarize::Run run = run_against(fake, kSmallWindow, kSmallReply);
  const auto brief = finish(brief_in_parts(run, three_part_meeting()));
  ASSERT_TRUE(brief.has_value()) << message(brief.error());
  EXPECT_EQ(fake.requests().size(), 3u);
  EXPECT_TRUE(log.contains("brain: 3 partial briefs do not fit one merge call; merging them in the app"));
  EXPECT_EQ(brief->decisions.size(), 3u);
  EXPECT_EQ(brief->decisions[2].at_ms, 180'000u);
}

TEST(SummarizeParts, AMergeCallThatFailsOrIsDeclinedFallsBackToTheApp) {
  const struct {
    qarn_test::FakeReply merge_reply;
    const char* warning;
  } cases[] = {
      {api_error(503, "Busy."), "brain: the merge call failed (The API answered 503: Busy.); merging in the app"},
      {text_reply("", "content_filter"), "brain: the merge call was declined; merging in the app"},
      {text_reply("no brief"), "brain: the merge did not read (The reply held no summary.); merging in the app"},
  };
  for (const auto& c : cases) {
    qarn_test::FakeLlm fake;
    qarn_core::pipeline::testing_support::LogCapture log;
    for (int i = 1; i <= 3; ++i) fake.push(tool_reply(part_brief(i)));
    fake.push(c.merge_reply);
    summarize::Run run = run_against(fake, kSmallWindow, kSmallReply);
    const auto brief = finish(brief_in_parts(run, three_part_meeting()));
    ASSERT_TRUE(brief.has_value()) << c.warning;
    EXPECT_EQ(brief->tldr, "xxxxxxxxxxxxxxxxxxxx part 1. xxxxxxxxxxxxxxxxxxxx part 2. xxxxxxxxxxxxxxxxxxxx part 3.");
    EXPECT_EQ(fake.requests().size(), 4u) << "no second merge attempt and no repair call";
    EXPECT_TRUE(log.contains(c.warning)) << c.warning;
  }
}

}  // namespace summarize_parts_test
}  // namespace qarn_agent::brain::summarize
