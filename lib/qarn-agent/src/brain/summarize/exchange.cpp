#include "qarn_agent/brain/summarize/exchange.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/brief_reader.hpp"
#include "qarn_agent/brain/summarize/prompts.hpp"
#include "qarn_core/text/unicode.hpp"
#include "brain/summarize/log_target.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::summarize {
namespace {

using loop_api::ChatError;
using loop_api::ChatMessage;
using loop_api::ChatResponse;
using schema::Brief;

constexpr std::string_view kCutOff = "The reply was cut off at the output limit.";
constexpr std::string_view kOnlyExample = "The reply only repeated the example in the instructions.";
constexpr std::string_view kRepairAsk =
    "Please reply again with only a valid, shorter JSON object and no other text, in this shape (the values are only "
    "an example):";
constexpr std::string_view kToolName = "submit_summary";
constexpr std::size_t kMinEchoChars = 1000;

// The echo keys of everything the example brief says.
const std::set<std::string>& example_keys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> out;
    const Brief example = schema::parse_brief_text(json_example(), std::nullopt).value_or(Brief{});
    const auto add = [&](std::string_view text) { out.insert(echo_key(text)); };
    add(example.title);
    add(example.tldr);
    for (const auto* list : {&example.key_points, &example.decisions, &example.open_questions})
      for (const auto& p : *list) add(p.text);
    for (const auto& a : example.action_items) add(a.text);
    for (const auto& c : example.chapters) add(c.title);
    for (const auto& n : example.people) add(n.fact);
    out.erase("");
    return out;
  }();
  return keys;
}

template <class T, class Text>
void drop_copies(std::vector<T>& items, Text text_of) {
  std::erase_if(items, [&](const T& item) { return example_keys().contains(echo_key(text_of(item))); });
}

// What `brief` makes of a reply that came back: the brief, a refusal, or
// the reason it did not read.
SummarizeResult<Brief> outcome(const ChatResponse& reply, std::optional<std::uint64_t> length) {
  if (declined(reply)) return std::unexpected(SummarizeError{SummarizeError::Kind::Declined, {}});
  auto brief = read(reply, length);
  if (!brief) return std::unexpected(SummarizeError{SummarizeError::Kind::Unreadable, brief.error()});
  return std::move(*brief);
}

}  // namespace

std::string message(const SummarizeError& error) {
  switch (error.kind) {
    case SummarizeError::Kind::Declined: return "The AI declined to summarize this meeting.";
    case SummarizeError::Kind::RequestFailed: return fmt::format("The AI request failed. {}", error.detail);
    case SummarizeError::Kind::Unreadable:
      return fmt::format("The AI's reply could not be read as a summary. {}", error.detail);
    case SummarizeError::Kind::NoTranscript: return "There is no transcript to summarize yet.";
  }
  return {};
}

bool declined(const ChatResponse& reply) {
  const auto* other = std::get_if<loop_api::OtherStop>(&reply.stop);
  return other != nullptr && other->word == "refusal";
}

std::string Run::prompt(std::string_view text) const { return prompt_for(tools_offered, text); }

boost::asio::awaitable<loop_api::ChatResult<ChatResponse>> Run::send(std::vector<ChatMessage> messages,
                                                                     bool offer_tools) {
  ++request_count;  // before anything can fail: a failed call counts too
  loop_api::ChatRequest request;
  request.model = model;
  request.system = system;
  request.messages = std::move(messages);
  if (offer_tools) request.tools.push_back(schema::submit_summary_tool());
  request.max_tokens = reply_tokens;
  const loop_api::SharedTransport through = transport;
  auto result = co_await through->send(std::move(request));
  co_return result;
}

boost::asio::awaitable<SummarizeResult<Brief>> Run::brief(std::string user_text) {
  std::string sent = prompt(user_text);
  std::vector<ChatMessage> first{loop_api::UserMessage{sent}};
  auto reply = co_await send(std::move(first), tools_offered);
  if (!reply && reply.error().kind() == ChatError::Kind::Api && tools_offered && rejects_tools(reply.error().message())) {
    qarn_log::info(kSummarizeLog, "brain: the endpoint refused tools ({}); asking for JSON in text",
                   reply.error().message());
    tools_offered = false;
    sent = prompt(user_text);
    std::vector<ChatMessage> again{loop_api::UserMessage{sent}};
    reply = co_await send(std::move(again), false);
  }
  if (!reply) co_return std::unexpected(transport_error(reply.error()));
  auto first_outcome = outcome(*reply, meeting_length_ms);
  if (first_outcome || first_outcome.error().kind != SummarizeError::Kind::Unreadable) co_return first_outcome;

  const std::string& reason = first_outcome.error().detail;
  qarn_log::info(kSummarizeLog, "brain: the reply did not read ({}); one repair call", reason);
  const std::size_t limit = std::max<std::uint64_t>(std::uint64_t{2} * reply_tokens, kMinEchoChars);
  std::vector<ChatMessage> repair{
      loop_api::UserMessage{sent},
      loop_api::AssistantMessage{echo(*reply, limit), {}},
      loop_api::UserMessage{
          fmt::format("That reply could not be read as a summary: {} {}\n{}", reason, kRepairAsk, json_example())},
  };
  auto repaired = co_await send(std::move(repair), false);
  if (!repaired) co_return std::unexpected(transport_error(repaired.error()));
  co_return outcome(*repaired, meeting_length_ms);
}

qarn_support::Result<Brief, std::string> read(const ChatResponse& reply, std::optional<std::uint64_t> length) {
  if (std::holds_alternative<loop_api::MaxTokens>(reply.stop)) return std::unexpected(std::string(kCutOff));
  std::optional<schema::BriefReadError> first_error;
  std::optional<Brief> found;
  const auto settle = [&](schema::BriefReadResult<Brief> tried) {
    if (tried) found = std::move(*tried);
    else if (!first_error) first_error = tried.error();
  };
  for (const auto& call : reply.tool_calls) {
    if (call.name != kToolName) continue;
    settle(schema::parse_brief_value(call.input, length));
    if (found) break;
  }
  if (!found && reply.text && !qarn_support::trim(*reply.text).empty()) settle(schema::parse_brief_text(*reply.text, length));
  if (!found) return std::unexpected(std::string(schema::message(first_error.value_or(schema::BriefReadError::NoSummary))));
  return without_example(std::move(*found));
}

bool rejects_tools(std::string_view error_text) {
  const std::string lower = qarn_core::unicode_lower(error_text);
  return lower.find("tool") != std::string::npos || lower.find("function") != std::string::npos;
}

SummarizeError transport_error(const ChatError& error) {
  return SummarizeError{SummarizeError::Kind::RequestFailed, error.message()};
}

qarn_support::Result<Brief, std::string> without_example(Brief b) {
  const auto& keys = example_keys();
  if (keys.contains(echo_key(b.title))) b.title.clear();
  if (keys.contains(echo_key(b.tldr))) b.tldr.clear();
  const auto text = [](const auto& item) -> const std::string& { return item.text; };
  drop_copies(b.key_points, text);
  drop_copies(b.decisions, text);
  drop_copies(b.open_questions, text);
  drop_copies(b.action_items, text);
  drop_copies(b.chapters, [](const schema::Chapter& c) -> const std::string& { return c.title; });
  drop_copies(b.people, [](const schema::PersonNote& n) -> const std::string& { return n.fact; });
  if (b.title.empty() && b.tldr.empty() && b.key_points.empty() && b.decisions.empty() && b.action_items.empty() &&
      b.open_questions.empty() && b.chapters.empty() && b.people.empty()) {
    return std::unexpected(std::string(kOnlyExample));
  }
  return b;
}

std::string echo(const ChatResponse& reply, std::size_t limit) {
  std::vector<std::string> pieces;
  if (reply.text) {
    const std::string_view text = qarn_support::trim(*reply.text);
    if (!text.empty()) pieces.emplace_back(text);
  }
  for (const auto& call : reply.tool_calls)
    pieces.push_back(call.input.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (pieces.empty()) return "(no reply)";
  const std::string joined = fmt::format("{}", fmt::join(pieces, "\n"));
  const std::string_view kept = qarn_support::first_chars(joined, limit);
  if (kept.size() == joined.size()) return joined;
  return fmt::format("{} [cut]", kept);
}

std::string echo_key(std::string_view text) {
  std::string_view s = qarn_support::trim(text);
  while (s.ends_with('.')) s.remove_suffix(1);
  return qarn_core::unicode_lower(fmt::format("{}", fmt::join(qarn_support::split_space(s), " ")));
}

}  // namespace qarn_agent::brain::summarize
