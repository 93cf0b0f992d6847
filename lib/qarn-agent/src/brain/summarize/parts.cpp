#include "qarn_agent/brain/summarize/parts.hpp"

#include "qarn_agent/brain/brief_reader.hpp"
#include "qarn_agent/brain/summarize/chunking.hpp"
#include "qarn_agent/brain/summarize/merge.hpp"
#include "qarn_agent/brain/summarize/prompts.hpp"
#include "brain/summarize/log_target.hpp"
#include "qarn_log/log.hpp"

namespace qarn_agent::brain::summarize {
namespace {

using schema::Brief;


SummarizeResult<Brief> merged_in_app(const std::vector<Brief>& partials) {
  auto merged = merge_mechanical(partials);
  if (!merged) {
    return std::unexpected(SummarizeError{SummarizeError::Kind::Unreadable, std::string(schema::message(merged.error()))});
  }
  return std::move(*merged);
}

}  // namespace

boost::asio::awaitable<SummarizeResult<Brief>> brief_in_parts(Run& run, const SummarizeInput& input) {
  const auto parts = chunk_turns(input.turns, chunk_chars(run.context_tokens, run.reply_tokens, input));
  if (parts.empty()) co_return std::unexpected(SummarizeError{SummarizeError::Kind::NoTranscript, {}});
  if (parts.size() == 1) {
    std::string whole = user_prompt(input, std::nullopt, parts.front());
    auto brief = co_await run.brief(std::move(whole));
    co_return brief;
  }

  const std::size_t count = parts.size();
  std::vector<Brief> partials;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = user_prompt(input, PartOf{i + 1, count}, parts[i]);
    auto partial = co_await run.brief(std::move(text));
    if (!partial) co_return std::unexpected(partial.error());
    partials.push_back(std::move(*partial));
  }

  const std::string message = run.prompt(merge_prompt(input, partials, count));
  const std::uint64_t needed = token_estimate(run.system) + token_estimate(message) + run.reply_tokens +
                               run.context_tokens / 10;
  if (run.context_tokens < needed) {
    qarn_log::info(kSummarizeLog, "brain: {} partial briefs do not fit one merge call; merging them in the app", count);
    co_return merged_in_app(partials);
  }
  std::vector<loop_api::ChatMessage> request{loop_api::UserMessage{message}};
  auto reply = co_await run.send(std::move(request), run.tools_offered);
  if (!reply) {
    qarn_log::warn(kSummarizeLog, "brain: the merge call failed ({}); merging in the app", reply.error().message());
    co_return merged_in_app(partials);
  }
  if (declined(*reply)) {
    qarn_log::warn(kSummarizeLog, "brain: the merge call was declined; merging in the app");
    co_return merged_in_app(partials);
  }
  auto merged = read(*reply, run.meeting_length_ms);
  if (!merged) {
    qarn_log::warn(kSummarizeLog, "brain: the merge did not read ({}); merging in the app", merged.error());
    co_return merged_in_app(partials);
  }
  co_return std::move(*merged);
}

}  // namespace qarn_agent::brain::summarize
