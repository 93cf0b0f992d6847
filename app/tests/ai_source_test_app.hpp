// The AI source and Ask commands on a fresh data folder, through the real
// command table, with fake-llm standing in for every provider: the public
// Anthropic and OpenAI addresses point at it and nothing leaves loopback.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent_test_app.hpp"
#include "fake_llm.hpp"
#include "lib/qarn-agent/tests/chat_test_support.hpp"
#include "qarn_agent/loop_api/profile_transport.hpp"

namespace corvane::testing {

class AiSourceTestApp : public AgentTestApp {
 protected:
  void SetUp() override {
    AgentTestApp::SetUp();
    if (HasFatalFailure()) return;
    loopback_.emplace();
    qarn_agent::loop_api::replace_public_addresses_for_tests(
        qarn_agent::loop_api::PublicAddresses{fake_.base_url(), fake_.base_url() + "/v1"});
  }
  void TearDown() override {
    qarn_agent::loop_api::replace_public_addresses_for_tests(std::nullopt);
    loopback_.reset();
  }

  // The page's "source" record.
  static json source(std::string_view provider, std::string_view model, const json& extra = json::object()) {
    json input = {{"provider", provider}, {"model", model}};
    for (const auto& [key, value] : extra.items()) input[key] = value;
    return input;
  }

  // fake-llm's address with a path, as a compatible server's address.
  std::string server(std::string_view path = "/v1") const { return fake_.base_url() + std::string(path); }

  // An address where nothing listens: the discard port.
  static constexpr std::string_view kNobodyThere = "http://127.0.0.1:9/v1";

  // An Anthropic reply with `text` and the stop reason.
  static qarn_test::FakeReply anthropic_reply(std::string_view text, std::string_view stop = "end_turn") {
    return qarn_test::FakeReply::json({{"content", {{{"type", "text"}, {"text", text}}}},
                                       {"stop_reason", stop},
                                       {"usage", nlohmann::json::object()}});
  }
  // An OpenAI-compatible reply with `text` and the finish reason.
  static qarn_test::FakeReply openai_reply(std::string_view text, std::string_view finish = "stop") {
    return qarn_test::FakeReply::json(
        {{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", finish}}}}});
  }

  qarn_test::FakeLlm fake_;
  std::optional<qarn_agent::chat_testing::LoopbackOnly> loopback_;
};

}  // namespace corvane::testing
