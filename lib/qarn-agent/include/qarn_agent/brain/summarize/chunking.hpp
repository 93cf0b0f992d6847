// Cutting a long transcript into parts that each fit one model call, with
// sizes estimated at one token per four characters, so no tokenizer is
// needed. A turn longer than a part is cut at word boundaries into pieces
// that keep its speaker and offset.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qarn_agent/brain/summarize/input.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"

namespace qarn_agent::brain::summarize {

// The tokens a text is taken to need: a started group of four characters
// counts whole.
std::uint64_t token_estimate(std::string_view text);

// The characters of transcript lines one part may hold: what is left of the
// window after the reply, the prompts' own tokens and a tenth held back,
// four characters a token, at least 2000.
std::uint64_t budget_chars(std::uint64_t context_tokens, std::uint32_t reply_tokens, std::uint64_t overhead_tokens);
// `budget_chars` with the overhead of this input's system prompt, a user
// prompt without lines and the plain-JSON instruction.
std::uint64_t chunk_chars(std::uint64_t context_tokens, std::uint32_t reply_tokens, const SummarizeInput& input);

// The lines in order, packed into parts of at most `budget` characters
// (each line counting its line feed). A line longer than the budget is
// first cut into pieces; a piece holds at least 32 characters of text, so
// with a tiny budget a piece may exceed it and then makes a part alone.
std::vector<std::vector<TurnLine>> chunk_turns(const std::vector<TurnLine>& lines, std::uint64_t budget);

}  // namespace qarn_agent::brain::summarize
