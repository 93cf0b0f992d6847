// The texts the built-in agent sends a chat model for one meeting's brief:
// the system prompt (the rules, then the template), the user prompt (a
// header, the memory and the transcript), the plain-JSON instruction for
// endpoints without tools, and the model form of a brief in which the model
// sees the example and the partial briefs of a long meeting. Pure text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "qarn_agent/brain/schema.hpp"
#include "qarn_agent/brain/summarize/input.hpp"

namespace qarn_agent::brain::summarize {

// Which part of a chunked meeting a prompt is for, counted from 1.
struct PartOf {
  std::size_t index = 1;
  std::size_t count = 1;
};

std::string system_prompt(const templates::Template& summary_template);
// "Meeting: ...", the date, the length, the speakers and the app's user, one
// line each.
std::string header(const SummarizeInput& input);
// The header, the part line for a chunked meeting, the memory block and the
// transcript block holding `lines`.
std::string user_prompt(const SummarizeInput& input, std::optional<PartOf> part, const std::vector<TurnLine>& lines);

// The instruction and example added when the endpoint takes no tools,
// without the blank line that separates it from the prompt.
std::string no_tools_addition();
// The user message of one call: the prompt as it is while tools are
// offered, else followed by a blank line and `no_tools_addition`.
std::string prompt_for(bool tools_offered, std::string_view prompt);

// The example brief in the model form, on one line.
std::string json_example();
// A brief in the model form: snake-case keys, times as "m:ss" or "h:mm:ss",
// empty members left out. Written with `dump()` it is compact, keys sorted.
nlohmann::json model_json(const schema::Brief& brief);

// Meeting text can neither open nor close the prompt's blocks: "<" before
// "transcript" or "memory" (with or without "/", any case) becomes "(".
std::string defuse_blocks(std::string_view text);
// The text without any "<template_style>" or "</template_style>".
std::string without_style_tags(std::string_view text);

}  // namespace qarn_agent::brain::summarize
