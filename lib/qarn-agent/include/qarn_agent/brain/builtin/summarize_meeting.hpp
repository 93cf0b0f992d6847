// The AI phase of the built-in agent's run: the meeting's brief from its
// summary input, over the AI source's transport, with the number of chat
// calls it took.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/brain/source.hpp"
#include "qarn_agent/brain/summarize/exchange.hpp"
#include "qarn_agent/brain/summarize/input.hpp"

namespace qarn_agent::brain::builtin {

struct SummaryWritten {
  schema::Brief brief;
  std::uint32_t request_count = 0;
};

// A meeting without any spoken text fails without a call.
boost::asio::awaitable<summarize::SummarizeResult<SummaryWritten>> summarize_meeting(
    const source::BuiltinSource& source, const summarize::SummarizeInput& input);

}  // namespace qarn_agent::brain::builtin
