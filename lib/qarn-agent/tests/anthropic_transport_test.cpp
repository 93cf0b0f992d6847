#include <gtest/gtest.h>

#include "qarn_agent/providers/anthropic.hpp"

namespace qarn_agent::providers::anthropic {
namespace anthropic_transport_test {

using nlohmann::json;
using namespace loop_api;

std::string anthropic_stop_reply(std::string_view stop_word) {
  return R"({"content":[],"stop_reason":)" + std::string(stop_word) + "}";
}

ChatRequest anthropic_request() {
  ChatRequest r;
  r.model = "claude-test";
  r.max_tokens = 1024;
  r.messages = {UserMessage{"Summarise."}};
  return r;
}

TEST(AnthropicBody, OnlyWhatTheRequestSets) {
  auto r = anthropic_request();
  EXPECT_EQ(request_body(r).dump(),
            R"({"max_tokens":1024,"messages":[{"content":"Summarise.","role":"user"}],"model":"claude-test"})");
  r.system = "";
  r.tools = {ToolSpec{"submit_summary", "Submit it.", json{{"type", "object"}}}};
  const auto body = request_body(r);
  EXPECT_EQ(body.at("system"), "");
  EXPECT_EQ(body.at("tools").dump(),
            R"([{"description":"Submit it.","input_schema":{"type":"object"},"name":"submit_summary"}])");
}

TEST(AnthropicBody, AssistantTurnsAndToolResultsAsBlocks) {
  auto r = anthropic_request();
  r.messages.push_back(AssistantMessage{std::nullopt, {ToolCall{"tu_1", "search", json{{"q", "x"}}}}});
  r.messages.push_back(ToolResultsMessage{{{"tu_1", "no luck", true}, {"tu_2", "found", false}}});
  r.messages.push_back(AssistantMessage{"", {}});
  r.messages.push_back(AssistantMessage{"Done.", {ToolCall{"tu_3", "save", json::object()}}});
  const auto messages = request_body(r).at("messages");
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[1].dump(),
            R"({"content":[{"id":"tu_1","input":{"q":"x"},"name":"search","type":"tool_use"}],"role":"assistant"})");
  EXPECT_EQ(messages[2].dump(),
            R"({"content":[{"content":"no luck","is_error":true,"tool_use_id":"tu_1","type":"tool_result"},)"
            R"({"content":"found","is_error":false,"tool_use_id":"tu_2","type":"tool_result"}],"role":"user"})");
  EXPECT_EQ(messages[3].dump(), R"({"content":[],"role":"assistant"})");
  EXPECT_EQ(messages[4].at("content").size(), 2u);
  EXPECT_EQ(messages[4].at("content")[0].dump(), R"({"text":"Done.","type":"text"})");
}

TEST(AnthropicReply, TextToolCallsAndStopReason) {
  auto read = parse_response(json::parse(R"({"content":[{"type":"text","text":"Hello "},{"type":7},
      {"type":"thinking","text":"hidden"},{"type":"text","text":"world"},
      {"type":"tool_use","id":"tu_1","name":"submit_summary","input":null},{"type":"tool_use"}],
      "stop_reason":"tool_use","usage":{}})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "Hello world");
  ASSERT_EQ(read->tool_calls.size(), 2u);
  EXPECT_EQ(read->tool_calls[0], (ToolCall{"tu_1", "submit_summary", json(nullptr)}));
  EXPECT_EQ(read->tool_calls[1], (ToolCall{"", "", json::object()}));
  EXPECT_EQ(read->stop, StopReason{ToolUse{}});

  auto only_tool = parse_response(json::parse(R"({"content":[{"type":"tool_use","id":"a","name":"b","input":{}},
      {"type":"text","text":""}]})"));
  ASSERT_TRUE(only_tool.has_value());
  EXPECT_EQ(only_tool->text, std::nullopt);
  EXPECT_EQ(only_tool->stop, StopReason{OtherStop{""}});

  const std::vector<std::pair<std::string_view, StopReason>> stops = {
      {R"("end_turn")", EndTurn{}},        {R"("stop_sequence")", EndTurn{}}, {R"("max_tokens")", MaxTokens{}},
      {R"("refusal")", OtherStop{"refusal"}}, {"null", OtherStop{""}},
  };
  for (auto [word, stop] : stops) {
    auto reply = parse_response(json::parse(anthropic_stop_reply(word)));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->stop, stop) << word;
  }
  for (auto answer : {R"({})", R"({"content":"text"})", "[]"}) {
    EXPECT_EQ(parse_response(json::parse(answer)),
              std::unexpected(ChatError(ChatError::Kind::Reply, "The reply had no content.")));
  }
}

}  // namespace anthropic_transport_test
}  // namespace qarn_agent::providers::anthropic
