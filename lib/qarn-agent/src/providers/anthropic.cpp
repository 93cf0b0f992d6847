#include "qarn_agent/providers/anthropic.hpp"

#include <fmt/format.h>

#include "qarn_support/result.hpp"

namespace qarn_agent::providers::anthropic {
namespace {

using nlohmann::json;
using namespace loop_api;

constexpr std::string_view kApiVersion = "2023-06-01";

json message_value(const ChatMessage& message) {
  if (const auto* user = std::get_if<UserMessage>(&message)) return json{{"role", "user"}, {"content", user->text}};
  if (const auto* said = std::get_if<AssistantMessage>(&message)) {
    json blocks = json::array();
    if (said->text && !said->text->empty()) blocks.push_back(json{{"type", "text"}, {"text", *said->text}});
    for (const auto& call : said->tool_calls) {
      blocks.push_back(json{{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.input}});
    }
    return json{{"role", "assistant"}, {"content", std::move(blocks)}};
  }
  json results = json::array();
  for (const auto& r : std::get<ToolResultsMessage>(message).results) {
    results.push_back(
        json{{"type", "tool_result"}, {"tool_use_id", r.call_id}, {"content", r.content}, {"is_error", r.is_error}});
  }
  return json{{"role", "user"}, {"content", std::move(results)}};
}

StopReason stop_reason(const json& answer) {
  const auto found = answer.find("stop_reason");
  if (found == answer.end() || !found->is_string()) return OtherStop{};
  const auto& word = found->get_ref<const std::string&>();
  if (word == "end_turn" || word == "stop_sequence") return EndTurn{};
  if (word == "tool_use") return ToolUse{};
  if (word == "max_tokens") return MaxTokens{};
  return OtherStop{word};
}

std::string text_member(const json& block, std::string_view key) {
  const auto found = block.find(key);
  return found != block.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

ChatResult<std::shared_ptr<const AnthropicTransport>> AnthropicTransport::make(std::string_view base_address,
                                                                               qarn_core::Secret key,
                                                                               HttpLimits limits) {
  auto client = QARN_TRY(http_client(limits));
  auto address = QARN_TRY(base(base_address));
  return std::make_shared<const AnthropicTransport>(std::move(client), fmt::format("{}/v1/messages", address),
                                                    std::move(key));
}

boost::asio::awaitable<ChatResult<ChatResponse>> AnthropicTransport::send(ChatRequest request) const {
  if (!is_header_text(key_.text())) {
    co_return std::unexpected(ChatError(ChatError::Kind::Request, std::string(kKeyNotHeaderText)));
  }
  HttpRequest post{endpoint_, {fmt::format("anthropic-version: {}", kApiVersion)}, std::nullopt};
  post.key_header = secret_header("x-api-key: ", key_.text());
  json body = request_body(request);
  QARN_CO_TRY(answer, co_await post_json(*client_, std::move(post), std::move(body), key_.text()));
  co_return parse_response(answer);
}

json request_body(const ChatRequest& request) {
  json body = json::object();
  body["max_tokens"] = request.max_tokens;
  body["model"] = request.model;
  json messages = json::array();
  for (const auto& m : request.messages) messages.push_back(message_value(m));
  body["messages"] = std::move(messages);
  if (request.system) body["system"] = *request.system;
  if (!request.tools.empty()) {
    json tools = json::array();
    for (const auto& t : request.tools) {
      tools.push_back(json{{"name", t.name}, {"description", t.description}, {"input_schema", t.input_schema}});
    }
    body["tools"] = std::move(tools);
  }
  return body;
}

ChatResult<ChatResponse> parse_response(const json& answer) {
  const auto content = answer.is_object() ? answer.find("content") : answer.end();
  if (!answer.is_object() || content == answer.end() || !content->is_array()) {
    return std::unexpected(ChatError(ChatError::Kind::Reply, "The reply had no content."));
  }
  ChatResponse response;
  std::string text;
  bool has_text = false;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    const auto type = block.find("type");
    if (type == block.end() || !type->is_string()) continue;
    if (*type == "text") {
      const auto piece = block.find("text");
      if (piece != block.end() && piece->is_string()) {
        text += piece->get_ref<const std::string&>();
        has_text = has_text || !piece->get_ref<const std::string&>().empty();
      }
    } else if (*type == "tool_use") {
      const auto input = block.find("input");
      response.tool_calls.push_back(ToolCall{text_member(block, "id"), text_member(block, "name"),
                                             input == block.end() ? json::object() : *input});
    }
  }
  if (has_text) response.text = std::move(text);
  response.stop = stop_reason(answer);
  return response;
}

}  // namespace qarn_agent::providers::anthropic
