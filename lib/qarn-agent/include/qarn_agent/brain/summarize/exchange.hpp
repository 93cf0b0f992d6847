// The chat calls of one summary. A `Run` holds what every call of the
// summary shares (the transport, the model, the budgets, the system text,
// whether the endpoint takes tools) and turns one user text into one brief,
// recovering once when the endpoint refuses tools and once when a reply
// does not read. The built-in runner makes one `Run` per summary and calls
// `brief` for each part of the transcript; the merge call uses `send` and
// `read`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/brain/schema.hpp"
#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_support/result.hpp"

namespace qarn_agent::brain::summarize {

// Why a summary ended without a brief.
struct SummarizeError {
  enum class Kind { Declined, RequestFailed, Unreadable, NoTranscript };
  Kind kind;
  std::string detail;  // the request's failure, or why the reply did not read
  friend bool operator==(const SummarizeError&, const SummarizeError&) = default;
};

// The sentence shown to the user.
std::string message(const SummarizeError& error);

template <class T>
using SummarizeResult = qarn_support::Result<T, SummarizeError>;

struct Run {
  std::optional<std::uint64_t> meeting_length_ms;  // the bound of every time read
  std::string system;
  loop_api::SharedTransport transport;
  std::string model;
  std::uint64_t context_tokens = 0;
  std::uint32_t reply_tokens = 0;
  std::uint32_t request_count = 0;  // every call made, failed ones too
  // Cleared for the rest of the summary once an endpoint refuses tools.
  bool tools_offered = true;

  // The user message of a call built from `text` (the plain-JSON
  // instruction added once tools are off).
  std::string prompt(std::string_view text) const;
  // One call with these messages, offering submit_summary when asked.
  boost::asio::awaitable<loop_api::ChatResult<loop_api::ChatResponse>> send(std::vector<loop_api::ChatMessage> messages,
                                                                            bool offer_tools);
  // One brief from one user text: one call, a second without tools when
  // the endpoint refuses them, and one repair call when the reply does not
  // read.
  boost::asio::awaitable<SummarizeResult<schema::Brief>> brief(std::string user_text);
};

// A reply read as a brief (tool calls first, then the text), without what
// only copies the example; else why it did not read.
qarn_support::Result<schema::Brief, std::string> read(const loop_api::ChatResponse& reply,
                                                      std::optional<std::uint64_t> meeting_length_ms);

// Whether the model declined: the stop reason "refusal".
bool declined(const loop_api::ChatResponse& reply);
// Whether a provider's error says the endpoint cannot take tools.
bool rejects_tools(std::string_view error_text);
SummarizeError transport_error(const loop_api::ChatError& error);
// The brief without the items that copy the example brief; the failure
// sentence when nothing else is left.
qarn_support::Result<schema::Brief, std::string> without_example(schema::Brief brief);
// The reply's text and tool inputs as a short text for the log and the
// repair call: at most `limit` characters, then " [cut]".
std::string echo(const loop_api::ChatResponse& reply, std::size_t limit);
// The form in which copies of the example are recognised: trimmed, end dots
// removed, single spaces, lower case.
std::string echo_key(std::string_view text);

}  // namespace qarn_agent::brain::summarize
