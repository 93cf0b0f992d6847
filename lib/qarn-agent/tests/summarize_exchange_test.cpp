#include <gtest/gtest.h>

#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "qarn_agent/brain/summarize/prompts.hpp"
#include "summarize_exchange_support.hpp"

namespace qarn_agent::brain::summarize {
namespace summarize_exchange_test {

using exchange_testing::api_error;
using exchange_testing::finish;
using exchange_testing::last_message;
using exchange_testing::run_against;
using exchange_testing::text_reply;
using exchange_testing::tool_reply;
using loop_api::ChatResponse;
using loop_api::ToolCall;
using nlohmann::json;

const json kExchangeBrief = {{"title", "Launch slips"}, {"decisions", {{{"text", "Ship in May"}, {"at", "2:00"}}}}};

TEST(SummarizeExchange, AnEndpointRefusingToolsIsAskedOnceMoreForJsonText) {
  qarn_test::FakeLlm fake;
  qarn_core::pipeline::testing_support::LogCapture log;
  fake.push(api_error(400, "This model does not support Tools."));
  fake.push(text_reply("```json\n" + kExchangeBrief.dump() + "\n```"));
  fake.push(tool_reply(kExchangeBrief));
  summarize::Run run = run_against(fake);

  const auto brief = finish(run.brief("Part one"));
  ASSERT_TRUE(brief.has_value()) << message(brief.error());
  EXPECT_EQ(brief->title, "Launch slips");
  EXPECT_EQ(brief->decisions.at(0).at_ms, 120'000u);
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].at("body").contains("tools"));
  EXPECT_FALSE(requests[1].at("body").contains("tools"));
  EXPECT_EQ(requests[1].at("body").at("messages").size(), 2u);  // the system text, then the user message
  EXPECT_TRUE(last_message(requests[1]).starts_with("Part one\n\nTools are not available here."));
  EXPECT_TRUE(last_message(requests[1]).ends_with("\n" + json_example()));
  EXPECT_TRUE(log.contains("brain: the endpoint refused tools (The API answered 400: This model does not support "
                           "Tools.); asking for JSON in text"));

  // A later part goes without tools at once.
  ASSERT_TRUE(finish(run.brief("Part two")).has_value());
  requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[2].at("body").contains("tools"));
  EXPECT_TRUE(last_message(requests[2]).ends_with(json_example()));
  EXPECT_EQ(run.request_count, 3u);
}

TEST(SummarizeExchange, OtherFailuresAndRefusalsEndThePartAtOnce) {
  qarn_test::FakeLlm fake;
  fake.push(api_error(500, "Overloaded, try later."));
  fake.push(text_reply("", "content_filter"));
  summarize::Run run = run_against(fake);

  const auto failed = finish(run.brief("Part"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message(failed.error()), "The AI request failed. The API answered 500: Overloaded, try later.");
  const auto refused = finish(run.brief("Part"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(refused.error()), "The AI declined to summarize this meeting.");
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_TRUE(run.tools_offered);
}

TEST(SummarizeExchange, AReplyCopyingTheExampleGetsOneRepairCall) {
  qarn_test::FakeLlm fake;
  qarn_core::pipeline::testing_support::LogCapture log;
  fake.push(text_reply(json_example()));
  fake.push(text_reply("Sure: " + json_example()));
  summarize::Run run = run_against(fake, 100'000, 400);

  const auto brief = finish(run.brief("Part"));
  ASSERT_FALSE(brief.has_value());
  EXPECT_EQ(message(brief.error()),
            "The AI's reply could not be read as a summary. The reply only repeated the example in the instructions.");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json repair = requests[1].at("body");
  EXPECT_FALSE(repair.contains("tools"));
  const json& messages = repair.at("messages");
  ASSERT_EQ(messages.size(), 4u);  // the system text and the three of the repair
  EXPECT_EQ(messages[1].at("content"), "Part");
  EXPECT_EQ(messages[2].at("role"), "assistant");
  EXPECT_EQ(messages[2].at("content"), json_example());  // shorter than the 1000 characters kept
  EXPECT_EQ(messages[3].at("content"),
            "That reply could not be read as a summary: The reply only repeated the example in the instructions. "
            "Please reply again with only a valid, shorter JSON object and no other text, in this shape (the values "
            "are only an example):\n" + json_example());
  EXPECT_TRUE(log.contains("brain: the reply did not read (The reply only repeated the example in the "
                           "instructions.); one repair call"));
}

TEST(SummarizeExchange, ARepairThatReadsGivesTheBrief) {
  qarn_test::FakeLlm fake;
  fake.push(text_reply("{\"title\": \"cut off", "length"));
  fake.push(tool_reply(kExchangeBrief));
  summarize::Run run = run_against(fake);
  const auto brief = finish(run.brief("Part"));
  ASSERT_TRUE(brief.has_value());
  EXPECT_EQ(brief->title, "Launch slips");
  EXPECT_TRUE(last_message(fake.requests()[1]).starts_with(
      "That reply could not be read as a summary: The reply was cut off at the output limit. "));
}

TEST(SummarizeExchange, ReadingReplies) {
  const auto call = [](json input) { return ToolCall{"c", "submit_summary", std::move(input)}; };
  const struct {
    ChatResponse reply;
    std::optional<std::string> title;  // none: the reason below
    std::string reason;
  } cases[] = {
      {{{call("not json"), call(kExchangeBrief)}, std::nullopt, loop_api::ToolUse{}}, "Launch slips", ""},
      {{{ToolCall{"c", "other_tool", json::object()}}, kExchangeBrief.dump(), loop_api::EndTurn{}}, "Launch slips", ""},
      {{{call(42)}, "no json here", loop_api::EndTurn{}}, std::nullopt, "The summary was not a JSON object."},
      {{{}, "  ", loop_api::EndTurn{}}, std::nullopt, "The reply held no summary."},
      {{{call(kExchangeBrief)}, std::nullopt, loop_api::MaxTokens{}}, std::nullopt,
       "The reply was cut off at the output limit."},
  };
  for (const auto& c : cases) {
    const auto read_back = read(c.reply, std::nullopt);
    if (c.title) {
      ASSERT_TRUE(read_back.has_value()) << read_back.error();
      EXPECT_EQ(read_back->title, *c.title);
    } else {
      EXPECT_EQ(read_back, std::unexpected(c.reason));
    }
  }
}

TEST(SummarizeExchange, CopiesOfTheExampleAreDropped) {
  schema::Brief b;
  b.title = "Budget agreed";
  b.key_points = {{"Testing needs two more weeks.", 1000}, {"Real point", 2000}};
  b.decisions = {{"  launch   in MARCH ", std::nullopt}};
  b.people = {{std::nullopt, "Speaker 2", "Joined the team in May", schema::FactKind::AboutSelf, {}, false}};
  b.format = "Planning meeting";
  const auto kept = without_example(b);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->key_points, (std::vector<schema::Point>{{"Real point", 2000}}));
  EXPECT_TRUE(kept->decisions.empty());
  EXPECT_TRUE(kept->people.empty());
  EXPECT_EQ(kept->format, "Planning meeting");
  EXPECT_EQ(echo_key(" Launch   in March.. "), "launch in march");
  EXPECT_FALSE(rejects_tools("Rate limit reached"));
  EXPECT_TRUE(rejects_tools("'FUNCTION' calling is off"));
}

TEST(SummarizeExchange, EchoOfAReply) {
  EXPECT_EQ(echo(ChatResponse{}, 1000), "(no reply)");
  const ChatResponse both{{ToolCall{"c", "submit_summary", json{{"b", 1}, {"a", "x"}}}}, "  Here.  ", loop_api::ToolUse{}};
  EXPECT_EQ(echo(both, 1000), "Here.\n{\"a\":\"x\",\"b\":1}");
  const ChatResponse long_text{{}, std::string(1500, 'y'), loop_api::EndTurn{}};
  EXPECT_EQ(echo(long_text, 1000), std::string(1000, 'y') + " [cut]");
  EXPECT_EQ(echo(ChatResponse{{}, "\xC3\xA9\xC3\xA9\xC3\xA9", loop_api::EndTurn{}}, 2), "\xC3\xA9\xC3\xA9 [cut]");
}

}  // namespace summarize_exchange_test
}  // namespace qarn_agent::brain::summarize
