#include "qarn_agent/brain/builtin/summarize_meeting.hpp"

#include <algorithm>

#include "qarn_agent/brain/summarize/parts.hpp"
#include "qarn_agent/brain/summarize/prompts.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::builtin {

boost::asio::awaitable<summarize::SummarizeResult<SummaryWritten>> summarize_meeting(
    const source::BuiltinSource& source, const summarize::SummarizeInput& input) {
  using summarize::SummarizeError;
  const bool spoken = std::ranges::any_of(
      input.turns, [](const summarize::TurnLine& t) { return !qarn_support::trim(t.text).empty(); });
  if (!spoken) co_return std::unexpected(SummarizeError{SummarizeError::Kind::NoTranscript, {}});

  summarize::Run run;
  run.system = summarize::system_prompt(input.summary_template);
  run.transport = source.transport;
  run.model = source.model;
  run.context_tokens = source.context_tokens;
  run.reply_tokens = source.reply_tokens;
  if (input.duration_ms > 0) run.meeting_length_ms = input.duration_ms;
  auto brief = co_await summarize::brief_in_parts(run, input);
  if (!brief) co_return std::unexpected(std::move(brief.error()));
  co_return SummaryWritten{std::move(*brief), run.request_count};
}

}  // namespace qarn_agent::brain::builtin
