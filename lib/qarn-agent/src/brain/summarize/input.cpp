#include "qarn_agent/brain/summarize/input.hpp"

#include <algorithm>
#include <set>

#include "qarn_agent/brain/markdown.hpp"
#include "qarn_agent/brain/summarize/iso_time.hpp"
#include "qarn_mcp/store/views.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::summarize {
namespace {

using markdown::one_line;

void add_once(std::vector<std::string>& names, std::string name) {
  if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
}

std::uint64_t not_negative(std::int64_t ms) { return ms < 0 ? 0 : static_cast<std::uint64_t>(ms); }

}  // namespace

SummarizeInput input_from_meeting(const qarn_mcp::store::MeetingView& meeting, std::string memory,
                                  templates::Template summary_template, std::optional<std::string> user_name) {
  SummarizeInput in;
  std::set<std::string> spoke;
  for (const auto& turn : meeting.turns) {
    std::string text = one_line(turn.text);
    if (text.empty()) continue;
    spoke.insert(turn.speaker_key);
    in.turns.push_back(TurnLine{one_line(turn.speaker), std::move(text), not_negative(turn.start_ms)});
  }
  // Only the speakers heard in the transcript: a speaker without words says
  // nothing the model could use.
  for (const auto& speaker : meeting.speakers) {
    if (!spoke.contains(speaker.key)) continue;
    std::string name = one_line(speaker.name);
    if (name.empty()) continue;
    add_once(speaker.person_id ? in.named : in.unnamed, std::move(name));
  }
  if (meeting.title) {
    std::string title = one_line(*meeting.title);
    if (!title.empty()) in.title = std::move(title);
  }
  in.started_ms = parse_iso_ms(meeting.started_at).value_or(0);
  if (meeting.duration_ms && *meeting.duration_ms > 0) {
    in.duration_ms = static_cast<std::uint64_t>(*meeting.duration_ms);
  } else {
    std::int64_t last_end = 0;
    for (const auto& turn : meeting.turns) last_end = std::max(last_end, turn.end_ms);
    in.duration_ms = not_negative(last_end);
  }
  in.memory = std::move(memory);
  in.summary_template = std::move(summary_template);
  in.user_name = std::move(user_name);
  return in;
}

}  // namespace qarn_agent::brain::summarize
