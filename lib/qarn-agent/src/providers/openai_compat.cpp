#include "qarn_agent/providers/openai_compat.hpp"

#include <fmt/format.h>

#include "qarn_support/text.hpp"

namespace qarn_agent::providers::openai_compat {
namespace {

using nlohmann::json;
using namespace loop_api;

void add_messages(json& out, const ChatMessage& message) {
  if (const auto* user = std::get_if<UserMessage>(&message)) {
    out.push_back(json{{"role", "user"}, {"content", user->text}});
    return;
  }
  if (const auto* said = std::get_if<AssistantMessage>(&message)) {
    json turn{{"role", "assistant"}, {"content", said->text ? json(*said->text) : json(nullptr)}};
    if (!said->tool_calls.empty()) {
      json calls = json::array();
      for (const auto& call : said->tool_calls) {
        calls.push_back(json{{"id", call.id},
                             {"type", "function"},
                             {"function", {{"name", call.name}, {"arguments", call.input.dump()}}}});
      }
      turn["tool_calls"] = std::move(calls);
    }
    out.push_back(std::move(turn));
    return;
  }
  // One "tool" message per result: this format has no list of results.
  for (const auto& r : std::get<ToolResultsMessage>(message).results) {
    out.push_back(json{{"role", "tool"},
                       {"tool_call_id", r.call_id},
                       {"content", r.is_error ? fmt::format("Error: {}", r.content) : r.content}});
  }
}

json arguments_value(const json& function) {
  const auto found = function.find("arguments");
  if (found == function.end()) return json::object();
  if (!found->is_string()) return *found;
  const auto& text = found->get_ref<const std::string&>();
  if (qarn_support::trim(text).empty()) return json::object();
  // Words that are not JSON go to the tool as a string, which then says what
  // is wrong with them.
  auto parsed = json::parse(text, nullptr, false);
  return parsed.is_discarded() ? json(text) : parsed;
}

StopReason stop_reason(const json& choice) {
  const auto found = choice.find("finish_reason");
  if (found == choice.end() || !found->is_string()) return OtherStop{};
  const auto& word = found->get_ref<const std::string&>();
  if (word == "stop") return EndTurn{};
  if (word == "length") return MaxTokens{};
  if (word == "tool_calls" || word == "function_call") return ToolUse{};
  if (word == "content_filter") return OtherStop{"refusal"};
  return OtherStop{word};
}

}  // namespace

ChatResult<std::shared_ptr<const OpenAiCompatTransport>> OpenAiCompatTransport::make(
    std::string_view base_address, std::optional<qarn_core::Secret> key, HttpLimits limits) {
  auto client = QARN_TRY(http_client(limits));
  auto address = QARN_TRY(base(base_address));
  return std::make_shared<const OpenAiCompatTransport>(std::move(client), fmt::format("{}/chat/completions", address),
                                                       std::move(key));
}

boost::asio::awaitable<ChatResult<ChatResponse>> OpenAiCompatTransport::send(ChatRequest request) const {
  HttpRequest post{endpoint_, {}, std::nullopt};
  std::optional<std::string_view> key;
  if (key_) {
    // "Bearer " is plain text, so the key decides whether the value can be sent.
    if (!is_header_text(key_->text())) {
      co_return std::unexpected(ChatError(ChatError::Kind::Request, std::string(kKeyNotHeaderText)));
    }
    key = key_->text();
    post.key_header = secret_header("Authorization: Bearer ", key_->text());
  }
  json body = request_body(request);
  QARN_CO_TRY(answer, co_await post_json(*client_, std::move(post), std::move(body), key));
  co_return parse_response(answer);
}

json request_body(const ChatRequest& request) {
  json messages = json::array();
  if (request.system) messages.push_back(json{{"role", "system"}, {"content", *request.system}});
  for (const auto& m : request.messages) add_messages(messages, m);
  json body{{"max_tokens", request.max_tokens}, {"messages", std::move(messages)}, {"model", request.model}};
  if (!request.tools.empty()) {
    json tools = json::array();
    for (const auto& t : request.tools) {
      tools.push_back(json{{"type", "function"},
                           {"function", {{"name", t.name}, {"description", t.description}, {"parameters", t.input_schema}}}});
    }
    body["tools"] = std::move(tools);
  }
  return body;
}

ChatResult<ChatResponse> parse_response(const json& answer) {
  static const json::json_pointer kFirstChoice("/choices/0");
  if (!answer.contains(kFirstChoice)) {
    return std::unexpected(ChatError(ChatError::Kind::Reply, "The reply had no choices."));
  }
  const json& choice = answer.at(kFirstChoice);
  static const json kNothing = json::object();
  const auto message_at = choice.is_object() ? choice.find("message") : choice.end();
  const json& message = choice.is_object() && message_at != choice.end() && message_at->is_object() ? *message_at : kNothing;
  ChatResponse response;
  if (const auto content = message.find("content");
      content != message.end() && content->is_string() && !content->get_ref<const std::string&>().empty()) {
    response.text = content->get<std::string>();
  }
  if (const auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
    for (std::size_t index = 0; index < calls->size(); ++index) {
      const json& call = (*calls)[index];
      const json& function = call.is_object() && call.contains("function") && call["function"].is_object()
                                 ? call["function"]
                                 : kNothing;
      const auto id = call.is_object() ? call.find("id") : call.end();
      const auto name = function.find("name");
      response.tool_calls.push_back(ToolCall{
          id != call.end() && id->is_string() ? id->get<std::string>() : fmt::format("call_{}", index),
          name != function.end() && name->is_string() ? name->get<std::string>() : std::string(),
          arguments_value(function)});
    }
  }
  response.stop = choice.is_object() ? stop_reason(choice) : StopReason{OtherStop{}};
  return response;
}

}  // namespace qarn_agent::providers::openai_compat
