// The one interface to chat models. The built-in summary agent, the API agent
// loop, Ask and the AI source commands build a `ChatRequest`, hand it to a
// `ChatTransport` and get a `ChatResponse` or a `ChatError` back, without
// knowing which provider (Anthropic Messages, an OpenAI-compatible server)
// is behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "qarn_support/result.hpp"

namespace qarn_agent::loop_api {

// A tool call the model asked for.
struct ToolCall {
  std::string id;  // the provider's call id
  std::string name;
  nlohmann::json input;
  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// A tool offered to the model.
struct ToolSpec {
  std::string name;
  std::string description;
  nlohmann::json input_schema;  // the JSON Schema of the arguments
  friend bool operator==(const ToolSpec&, const ToolSpec&) = default;
};

// The answer to one tool call.
struct ToolResult {
  std::string call_id;  // the `id` of the call it answers
  std::string content;
  bool is_error = false;
  friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

// The turns of a conversation, in this order of alternatives.
struct UserMessage {
  std::string text;
  friend bool operator==(const UserMessage&, const UserMessage&) = default;
};
struct AssistantMessage {
  std::optional<std::string> text;
  std::vector<ToolCall> tool_calls;
  friend bool operator==(const AssistantMessage&, const AssistantMessage&) = default;
};
// The answers to the calls of the preceding assistant turn, in call order.
struct ToolResultsMessage {
  std::vector<ToolResult> results;
  friend bool operator==(const ToolResultsMessage&, const ToolResultsMessage&) = default;
};
using ChatMessage = std::variant<UserMessage, AssistantMessage, ToolResultsMessage>;

struct ChatRequest {
  std::string model;                  // the provider's model id
  std::vector<ChatMessage> messages;  // oldest first
  std::vector<ToolSpec> tools;        // empty: the model may not call tools
  std::optional<std::string> system;
  std::uint32_t max_tokens = 0;
};

// Why the model stopped. `Other` keeps the provider's word (empty when it
// gave none).
struct EndTurn {
  friend bool operator==(const EndTurn&, const EndTurn&) = default;
};
struct ToolUse {
  friend bool operator==(const ToolUse&, const ToolUse&) = default;
};
struct MaxTokens {
  friend bool operator==(const MaxTokens&, const MaxTokens&) = default;
};
struct OtherStop {
  std::string word;
  friend bool operator==(const OtherStop&, const OtherStop&) = default;
};
using StopReason = std::variant<EndTurn, ToolUse, MaxTokens, OtherStop>;

struct ChatResponse {
  std::vector<ToolCall> tool_calls;
  std::optional<std::string> text;  // absent when the reply carried no text
  StopReason stop;
  friend bool operator==(const ChatResponse&, const ChatResponse&) = default;
};

// A failed call. The order of the kinds is fixed: the API loop maps each to
// the run error in the same position.
class ChatError {
 public:
  enum class Kind {
    Request,  // not set up, sent or completed; the transport pickers' refusals
    Api,      // the provider answered with a status outside 200 to 299
    Reply,    // an answer came back that cannot be used
  };

  ChatError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind() const { return kind_; }
  // What a person is shown: the message alone. Never holds an API key.
  const std::string& message() const { return message_; }
  friend bool operator==(const ChatError&, const ChatError&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ChatError& e) { return out << e.message_; }

 private:
  Kind kind_;
  std::string message_;
};

template <class T>
using ChatResult = qarn_support::Result<T, ChatError>;

// One provider behind the interface. Immutable once made and shared between
// tasks; calls may run at once. Cancelling a `send` aborts its transfer.
class ChatTransport {
 public:
  virtual ~ChatTransport() = default;
  virtual boost::asio::awaitable<ChatResult<ChatResponse>> send(ChatRequest request) const = 0;
};

using SharedTransport = std::shared_ptr<const ChatTransport>;

}  // namespace qarn_agent::loop_api
