#include <gtest/gtest.h>

#include "qarn_agent/providers/openai_compat.hpp"

namespace qarn_agent::providers::openai_compat {
namespace openai_compat_transport_test {

using nlohmann::json;
using namespace loop_api;

TEST(OpenAiCompatBody, SystemFirstAndOneToolMessagePerResult) {
  ChatRequest r;
  r.model = "gpt-test";
  r.max_tokens = 512;
  r.system = "Be brief.";
  r.messages = {UserMessage{"Hi"},
                AssistantMessage{std::nullopt, {ToolCall{"c1", "search", json{{"q", "x"}, {"n", 2}}}}},
                ToolResultsMessage{{{"c1", "boom", true}, {"c2", "fine", false}}},
                AssistantMessage{"", {}}};
  r.tools = {ToolSpec{"search", "Finds.", json{{"type", "object"}}}};
  EXPECT_EQ(request_body(r).dump(),
            R"({"max_tokens":512,"messages":[{"content":"Be brief.","role":"system"},{"content":"Hi","role":"user"},)"
            R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"{\"n\":2,\"q\":\"x\"}",)"
            R"("name":"search"},"id":"c1","type":"function"}]},)"
            R"({"content":"Error: boom","role":"tool","tool_call_id":"c1"},)"
            R"({"content":"fine","role":"tool","tool_call_id":"c2"},{"content":"","role":"assistant"}],)"
            R"("model":"gpt-test","tools":[{"function":{"description":"Finds.","name":"search",)"
            R"("parameters":{"type":"object"}},"type":"function"}]})");
  r.system.reset();
  r.tools.clear();
  const auto body = request_body(r);
  EXPECT_EQ(body.at("messages")[0].at("role"), "user");
  EXPECT_FALSE(body.contains("tools"));
}

TEST(OpenAiCompatReply, FirstChoiceReadWithItsCallsAndFinishReason) {
  auto read = parse_response(json::parse(R"({"choices":[{"message":{"content":"Hi","tool_calls":[
      {"function":{"name":"a","arguments":"{\"x\":1}"}},
      {"id":"given","function":{"name":"b","arguments":"plain words"}},
      {"function":{"arguments":"   "}},
      {"function":{"name":"d","arguments":[1]}},
      {"function":{"name":"e"}}]},"finish_reason":"tool_calls"},{"message":{"content":"second"}}]})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "Hi");
  const std::vector<ToolCall> calls = {{"call_0", "a", json{{"x", 1}}},
                                       {"given", "b", json("plain words")},
                                       {"call_2", "", json::object()},
                                       {"call_3", "d", json::array({1})},
                                       {"call_4", "e", json::object()}};
  EXPECT_EQ(read->tool_calls, calls);
  EXPECT_EQ(read->stop, StopReason{ToolUse{}});

  auto empty = parse_response(json::parse(R"({"choices":[{"message":{"content":""}}]})"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->text, std::nullopt);
  EXPECT_TRUE(empty->tool_calls.empty());

  const std::vector<std::pair<std::string_view, StopReason>> stops = {
      {R"("stop")", EndTurn{}},          {R"("length")", MaxTokens{}},           {R"("function_call")", ToolUse{}},
      {R"("content_filter")", OtherStop{"refusal"}}, {R"("odd")", OtherStop{"odd"}}, {"null", OtherStop{""}},
  };
  for (auto [word, stop] : stops) {
    auto reply = parse_response(json::parse(R"({"choices":[{"finish_reason":)" + std::string(word) + "}]}"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->stop, stop) << word;
  }
  for (auto answer : {R"({})", R"({"choices":[]})", R"({"choices":{}})", "[]"}) {
    EXPECT_EQ(parse_response(json::parse(answer)),
              std::unexpected(ChatError(ChatError::Kind::Reply, "The reply had no choices."))) << answer;
  }
}

}  // namespace openai_compat_transport_test
}  // namespace qarn_agent::providers::openai_compat
