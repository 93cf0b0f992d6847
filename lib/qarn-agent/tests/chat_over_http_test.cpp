// The two transports against the loopback fake-llm: what they send, what they
// make of its answers, and that no error text shows the address or the key.
#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "fake_llm.hpp"
#include "qarn_agent/providers/anthropic.hpp"
#include "qarn_agent/providers/openai_compat.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::providers {
namespace chat_over_http_test {

using chat_testing::run_call;
using nlohmann::json;
using qarn_test::FakeLlm;
using qarn_test::FakeReply;
using namespace loop_api;

constexpr std::string_view kKey = "sk-test-4f2a9";

ChatRequest hello_request() {
  ChatRequest r;
  r.model = "model-1";
  r.max_tokens = 100;
  r.messages = {UserMessage{"Hello"}};
  return r;
}

std::shared_ptr<const anthropic::AnthropicTransport> anthropic_to(const std::string& base, HttpLimits limits = {},
                                                                  std::string_view key = kKey) {
  auto made = anthropic::AnthropicTransport::make(base, qarn_core::Secret(key), limits);
  EXPECT_TRUE(made.has_value());
  return made ? *made : nullptr;
}

std::shared_ptr<const openai_compat::OpenAiCompatTransport> openai_to(const std::string& base,
                                                                      std::optional<std::string_view> key) {
  std::optional<qarn_core::Secret> secret;
  if (key) secret.emplace(*key);
  auto made = openai_compat::OpenAiCompatTransport::make(base, std::move(secret));
  EXPECT_TRUE(made.has_value());
  return made ? *made : nullptr;
}

ChatResult<ChatResponse> send_once(const ChatTransport& transport, ChatRequest request = hello_request(),
                                   std::optional<std::chrono::milliseconds> cancel_after = std::nullopt) {
  auto out = run_call(transport.send(std::move(request)), cancel_after);
  if (!out) return std::unexpected(ChatError(ChatError::Kind::Request, "the call threw"));
  return std::move(*out);
}

void expect_no_address_or_key(const ChatError& e, const std::string& base) {
  EXPECT_EQ(e.message().find(base), std::string::npos) << e.message();
  EXPECT_EQ(e.message().find("127.0.0.1:"), std::string::npos) << e.message();
  EXPECT_EQ(e.message().find(kKey), std::string::npos) << e.message();
}

class ChatOverHttp : public ::testing::Test {
 protected:
  void SetUp() override { chat_testing::keep_requests_on_loopback(); }
  FakeLlm fake_;
};

TEST_F(ChatOverHttp, AnthropicSendsTheKeyAndVersionAndOnlyWhatIsSet) {
  auto transport = anthropic_to(fake_.base_url() + "/");
  fake_.push(FakeReply::json({{"content", {{{"type", "text"}, {"text", "Hi"}}}}, {"stop_reason", "end_turn"}}));
  auto reply = send_once(*transport);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, (ChatResponse{{}, "Hi", EndTurn{}}));
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["path"], "/v1/messages");
  EXPECT_EQ(sent["headers"]["x-api-key"], kKey);
  EXPECT_EQ(sent["headers"]["anthropic-version"], "2023-06-01");
  EXPECT_EQ(sent["headers"]["content-type"], "application/json");
  EXPECT_FALSE(sent["headers"].contains("authorization"));
  EXPECT_EQ(sent["body"], json::parse(R"({"max_tokens":100,"messages":[{"content":"Hello","role":"user"}],"model":"model-1"})"));
}

TEST_F(ChatOverHttp, OpenAiCompatSendsBearerOnlyWithAKeyAndReadsItsChoice) {
  fake_.push(FakeReply::json(json::parse(R"({"choices":[{"message":{"content":null,"tool_calls":[
      {"function":{"name":"a","arguments":"{}"}},{"function":{"name":"b","arguments":"{}"}}]},
      "finish_reason":"content_filter"}]})")));
  fake_.push(FakeReply::json(json::parse(R"({"choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})")));
  auto request = hello_request();
  request.system = "Be brief.";
  request.messages.push_back(AssistantMessage{std::nullopt, {ToolCall{"c1", "a", json::object()}}});
  request.messages.push_back(ToolResultsMessage{{{"c1", "no such meeting", true}}});

  auto reply = send_once(*openai_to(fake_.base_url() + "/v1", std::nullopt), request);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->text, std::nullopt);
  ASSERT_EQ(reply->tool_calls.size(), 2u);
  EXPECT_EQ(reply->tool_calls[0].id, "call_0");
  EXPECT_EQ(reply->tool_calls[1].id, "call_1");
  EXPECT_EQ(reply->stop, StopReason{OtherStop{"refusal"}});
  auto with_key = send_once(*openai_to(fake_.base_url(), kKey));
  ASSERT_TRUE(with_key.has_value()) << with_key.error();

  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/v1/chat/completions");
  EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
  const auto& messages = requests[0]["body"]["messages"];
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], json::parse(R"({"role":"system","content":"Be brief."})"));
  EXPECT_EQ(messages[3], json::parse(R"({"role":"tool","tool_call_id":"c1","content":"Error: no such meeting"})"));
  EXPECT_EQ(requests[1]["path"], "/chat/completions");
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer " + std::string(kKey));
}

// A transport keeps its connection for the next request, so only a chat's
// first request pays for connecting.
TEST_F(ChatOverHttp, RequestsOneAfterAnotherGoOnOneConnection) {
  auto transport = anthropic_to(fake_.base_url());
  const auto answer = FakeReply::json({{"content", {{{"type", "text"}, {"text", "Hi"}}}}, {"stop_reason", "end_turn"}});
  for (int i = 0; i < 3; ++i) fake_.push(answer);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send_once(*transport).has_value());
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& seen : requests) EXPECT_EQ(seen["remotePort"], requests[0]["remotePort"]);
}

TEST_F(ChatOverHttp, RefusalsAndBadRepliesBecomeSentencesWithoutTheKey) {
  const std::string html = "<!doctype html><html><body>" + std::string(500, 'e') + "</body></html>";
  struct Case {
    FakeReply reply;
    ChatError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {FakeReply::json({{"error", {{"message", "Invalid x-api-key " + std::string(kKey)}}}}, 401), ChatError::Kind::Api,
       "The API answered 401: Invalid x-api-key [redacted]"},
      {FakeReply::text(500, html), ChatError::Kind::Api, "The API answered 500: " + html.substr(0, 300)},
      {FakeReply::json({{"error", {{"message", "Slow down."}}}}, 429), ChatError::Kind::Api,
       "The API answered 429: Slow down."},
      {FakeReply::text(502, "bad \xff byte", "text/plain"), ChatError::Kind::Api,
       "The API answered 502: bad \xEF\xBF\xBD byte"},
      {FakeReply{302, "", "text/plain", {{"Location", "/v1/messages?moved"}}}, ChatError::Kind::Api,
       "The API answered 302: "},
      {FakeReply::text(200, "", "application/json"), ChatError::Kind::Reply, "The reply was not JSON: "},
      {FakeReply::json({{"id", "msg"}}), ChatError::Kind::Reply, "The reply had no content."},
  };
  auto transport = anthropic_to(fake_.base_url());
  for (const auto& c : cases) fake_.push(c.reply);
  for (const auto& c : cases) {
    auto reply = send_once(*transport);
    ASSERT_FALSE(reply.has_value()) << c.message;
    EXPECT_EQ(reply.error().kind(), c.kind) << reply.error();
    EXPECT_TRUE(reply.error().message().starts_with(c.message)) << reply.error();
    expect_no_address_or_key(reply.error(), fake_.base_url());
  }
  // The redirect was not followed: one request per call.
  EXPECT_EQ(fake_.requests().size(), cases.size());
}

TEST_F(ChatOverHttp, AKeyThatIsNoHeaderTextIsNeverSent) {
  auto anthropic = anthropic_to(fake_.base_url(), {}, "sk-1\nInjected: yes");
  auto openai = openai_to(fake_.base_url(), "sk-1\r\n");
  for (const ChatTransport* transport : {static_cast<const ChatTransport*>(anthropic.get()),
                                         static_cast<const ChatTransport*>(openai.get())}) {
    EXPECT_EQ(send_once(*transport),
              std::unexpected(ChatError(ChatError::Kind::Request, "The saved API key is not valid header text.")));
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ChatOverHttp, UnreachableUntrustedHangingAndCancelledCallsEnd) {
  qarn_test::TempDir tls("fake-llm-tls");
  FakeLlm untrusted({.https = true, .tls_folder = tls.path()});
  auto refused = send_once(*anthropic_to(untrusted.base_url()));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("The request did not go through: ")) << refused.error();
  expect_no_address_or_key(refused.error(), untrusted.base_url());
  EXPECT_TRUE(untrusted.requests().empty());

  const std::string closed = "http://127.0.0.1:9";
  auto unreachable = send_once(*anthropic_to(closed));
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(unreachable.error().message().starts_with("The request did not go through: ")) << unreachable.error();
  expect_no_address_or_key(unreachable.error(), closed);

  fake_.push(FakeReply::hanging());
  const auto start = std::chrono::steady_clock::now();
  auto hung = send_once(*anthropic_to(fake_.base_url(), {.total = std::chrono::milliseconds(300)}));
  ASSERT_FALSE(hung.has_value());
  EXPECT_EQ(hung.error().kind(), ChatError::Kind::Request);
  EXPECT_TRUE(hung.error().message().starts_with("The request did not go through: ")) << hung.error();
  expect_no_address_or_key(hung.error(), fake_.base_url());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A cancelled call ends once its transfer has stopped, long before the
  // 300-second limit, while the server still hangs.
  fake_.push(FakeReply::hanging());
  const auto cancel_start = std::chrono::steady_clock::now();
  auto cancelled = send_once(*anthropic_to(fake_.base_url()), hello_request(), std::chrono::milliseconds(200));
  EXPECT_LT(std::chrono::steady_clock::now() - cancel_start, std::chrono::seconds(5));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind(), ChatError::Kind::Request);
}

}  // namespace chat_over_http_test
}  // namespace qarn_agent::providers
