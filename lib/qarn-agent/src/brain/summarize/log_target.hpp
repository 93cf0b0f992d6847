// The log target of a summary's chat calls and merging; every line it
// writes begins with "brain: ".
#pragma once

#include <string_view>

namespace qarn_agent::brain::summarize {

inline constexpr std::string_view kSummarizeLog = "qarn_agent::summarize";

}  // namespace qarn_agent::brain::summarize
