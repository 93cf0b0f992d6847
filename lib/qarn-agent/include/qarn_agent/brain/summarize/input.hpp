// What one summary is made from: the meeting's transcript lines and
// speakers, the memory from earlier meetings and the chosen template, built
// once per run from the store's view of the meeting. Every prompt of the run
// reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_agent/brain/templates.hpp"

namespace qarn_mcp::store {
struct MeetingView;
}

namespace qarn_agent::brain::summarize {

struct SummarizeInput {
  std::vector<TurnLine> turns;       // the turns that have text, in order
  std::vector<std::string> named;    // speakers tied to a person, each once
  std::vector<std::string> unnamed;  // speakers without one, each once
  std::string memory;                // what earlier meetings taught; may be empty
  templates::Template summary_template;
  std::optional<std::string> title;      // on one line; absent when blank
  std::optional<std::string> user_name;  // the app's user
  std::int64_t started_ms = 0;           // 0 when the start does not read
  std::uint64_t duration_ms = 0;
};

SummarizeInput input_from_meeting(const qarn_mcp::store::MeetingView& meeting, std::string memory,
                                  templates::Template summary_template, std::optional<std::string> user_name);

}  // namespace qarn_agent::brain::summarize
