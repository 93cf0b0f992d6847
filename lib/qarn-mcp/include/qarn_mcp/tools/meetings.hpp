// The meeting tools: finding meetings, reading one whole or its transcript a
// page at a time, writing its summary, changing its details and listing the
// collection tree. Their argument records are in meeting_args.hpp.
//
// The compact transcript format lives here too: get_transcript pages and the
// meeting resource both write one line per turn with it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/inputs.hpp"
#include "qarn_mcp/store/views.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools::meetings {

inline constexpr std::array<std::string_view, 7> kNames = {
    "list_meetings", "search_meetings", "get_meeting",     "write_summary",
    "get_transcript", "update_meeting", "list_collections"};

// The seven definitions, in the order of `kNames`.
std::vector<ToolDef> defs();

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

// The filters list_meetings and search_meetings share, as the agent gave
// them.
struct FilterArgs {
  const std::optional<std::string>& since;
  const std::optional<std::string>& until;
  const std::optional<std::string>& collection;
  const std::optional<std::string>& person;
  const std::optional<bool>& has_open_follow_ups;

  // The checked filter with this row limit.
  Result<store::MeetingFilter> filter(std::uint64_t limit) const;
};

// The five filter properties with `properties` over them (a property of the
// same name replaces the filter's).
nlohmann::json with_filters(const nlohmann::json& properties);

// get_transcript: one page of a meeting's turns.
Result<> get_transcript(const store::McpStore& store, const nlohmann::json& arguments);

// The most characters of transcript on one page when the agent names none.
inline constexpr std::int64_t kDefaultPageChars = 20000;
inline constexpr std::int64_t kMaxPageChars = 80000;
// A meeting this long or longer shows hours in its turn times.
inline constexpr std::int64_t kLongMeetingMs = 3600000;

// How a speaker reads in a compact line: the person's name when a named
// speaker is confirmed (or is the user), the name with "?" when it is only a
// voice match, otherwise the label such as Speaker 2.
std::string compact_name(const store::SpeakerView& speaker);

// One meeting's turns as compact lines, "[mm:ss] Name: text", with hours
// when the meeting lasts an hour or more.
class CompactFormat {
 public:
  explicit CompactFormat(const store::MeetingView& meeting);

  std::string line(const store::TurnView& turn) const;

 private:
  std::map<std::string, std::string> names_;
  bool long_meeting_ = false;
};

// What the compact lines mean, for the agent reading them.
inline constexpr std::string_view kCompactLegend =
    "Each line is [time into the meeting] Name: text. A name ending in ? is a voice match nobody confirmed, so treat "
    "it as a guess. Speaker N means nobody has named that speaker.";

}  // namespace qarn_mcp::tools::meetings
