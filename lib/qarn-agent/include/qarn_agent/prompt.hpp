// The one prompt an agent run starts with. It never carries the meeting
// itself: it names the meeting and the job and the MCP tools to call, and the
// agent reads the rest through the app's MCP server. A correction also says
// in one sentence which speaker label changed, with the payload's texts
// cleaned and cut first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_agent::prompt {

// The meeting facts the prompt is given.
struct MeetingMeta {
  std::string id;  // the meeting's ULID text

  static MeetingMeta from(const qarn_core::repo::Meeting& meeting);
};

// The prompt of `job` on `meeting`; `app` is the app's display name.
std::string handoff(const MeetingMeta& meeting, const qarn_core::repo::HandoffJob& job, std::string_view app);

// The change sentence of a correction from its payload's "from_label" and
// "to_name"; general when neither is usable.
std::string what_changed(const nlohmann::json& payload);

// Control characters become blanks, white space runs become one blank with
// none at either end, and only the first 80 characters stay; none when
// nothing is left.
std::optional<std::string> clean(std::string_view text);

}  // namespace qarn_agent::prompt
