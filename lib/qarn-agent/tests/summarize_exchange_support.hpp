// A summary `Run` over the real OpenAI-compatible transport against the
// loopback fake-llm, and the replies the tests script for it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat_test_support.hpp"
#include "fake_llm.hpp"
#include "qarn_agent/brain/summarize/exchange.hpp"
#include "qarn_agent/providers/openai_compat.hpp"

namespace qarn_agent::brain::summarize::exchange_testing {

inline Run run_against(const qarn_test::FakeLlm& fake, std::uint64_t context_tokens = 100'000,
                       std::uint32_t reply_tokens = 4096) {
  chat_testing::keep_requests_on_loopback();
  auto made = providers::openai_compat::OpenAiCompatTransport::make(fake.base_url(), std::nullopt);
  EXPECT_TRUE(made.has_value());
  Run run;
  run.system = "System text";
  run.transport = made ? *made : nullptr;
  run.model = "local-model";
  run.context_tokens = context_tokens;
  run.reply_tokens = reply_tokens;
  run.meeting_length_ms = 3'600'000;
  return run;
}

// A chat-completions answer with this text and finish reason.
inline qarn_test::FakeReply text_reply(const std::string& text, const char* finish = "stop") {
  return qarn_test::FakeReply::json(
      {{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", finish}}}}});
}

// A chat-completions answer calling these tools (name, arguments) in order,
// with the ids "call_1", "call_2", ...
inline qarn_test::FakeReply calls_reply(const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
  nlohmann::json listed = nlohmann::json::array();
  for (const auto& [name, arguments] : calls) {
    listed.push_back({{"id", "call_" + std::to_string(listed.size() + 1)},
                      {"type", "function"},
                      {"function", {{"name", name}, {"arguments", arguments.dump()}}}});
  }
  return qarn_test::FakeReply::json(
      {{"choices",
        {{{"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", listed}}},
          {"finish_reason", "tool_calls"}}}}});
}

// A chat-completions answer calling submit_summary with these arguments.
inline qarn_test::FakeReply tool_reply(const nlohmann::json& arguments) {
  return calls_reply({{"submit_summary", arguments}});
}

inline qarn_test::FakeReply api_error(int status, const std::string& message) {
  return qarn_test::FakeReply::json({{"error", {{"message", message}}}}, status);
}

template <class T>
T finish(boost::asio::awaitable<T> call) {
  auto out = chat_testing::run_call(std::move(call));
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : T(std::unexpected(SummarizeError{SummarizeError::Kind::RequestFailed, "threw"}));
}

// The text of a request's last message.
inline std::string last_message(const nlohmann::json& request) {
  return request.at("body").at("messages").back().at("content").get<std::string>();
}

}  // namespace qarn_agent::brain::summarize::exchange_testing
