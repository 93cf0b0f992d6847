// One meeting's brief through a `Run`: a single call when the transcript
// fits, otherwise one call per part, one after another, and then a merge,
// by the model when the merge request fits the window, else in the app.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/brain/summarize/exchange.hpp"
#include "qarn_agent/brain/summarize/input.hpp"

namespace qarn_agent::brain::summarize {

// The first failing part ends the summary with its failure; the merge call
// failing, being declined or not reading only falls back to the merge in
// the app.
boost::asio::awaitable<SummarizeResult<schema::Brief>> brief_in_parts(Run& run, const SummarizeInput& input);

}  // namespace qarn_agent::brain::summarize
