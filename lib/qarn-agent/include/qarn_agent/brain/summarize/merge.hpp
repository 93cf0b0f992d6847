// Merging the partial briefs of a chunked meeting: the request that asks
// the model to merge them, and the merge in the app used when that request
// does not fit the window or its answer cannot be used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/brain/brief_reader.hpp"
#include "qarn_agent/brain/summarize/input.hpp"

namespace qarn_agent::brain::summarize {

// The header, the merge instruction and each partial brief in the model
// form, numbered from 1.
std::string merge_prompt(const SummarizeInput& input, const std::vector<schema::Brief>& partials, std::size_t count);

// One brief from the partial briefs without a model: the first title and
// format, three tldr sentences taken in turn from each part, every list in
// time order without repeats, read back through the lenient reader (its
// caps and its emptiness rule apply).
schema::BriefReadResult<schema::Brief> merge_mechanical(const std::vector<schema::Brief>& partials);

// The key under which two model texts count as the same: lower case, runs
// of letters and digits of any script joined by single spaces.
std::string norm(std::string_view text);
// The sentences of a text: each ends at ".", "!" or "?" before white space
// or the end.
std::vector<std::string> sentences(std::string_view text);

}  // namespace qarn_agent::brain::summarize
