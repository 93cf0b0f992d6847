// The activity feed: what changed in the library since a moment an agent
// names (meetings, follow-ups, agents' actions, person facts and hand-off
// jobs), oldest first, a page at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qarn_mcp::store {

// The kinds of change, in the order events of one millisecond sort.
enum class ActivityKind { Meeting = 0, FollowUp = 1, Action = 2, Fact = 3, Handoff = 4 };

inline constexpr ActivityKind kActivityKinds[] = {ActivityKind::Meeting, ActivityKind::FollowUp,
                                                  ActivityKind::Action, ActivityKind::Fact, ActivityKind::Handoff};

std::string_view activity_kind_text(ActivityKind kind);
// "meeting", "follow_up", "action", "fact" or "handoff", trimmed.
std::optional<ActivityKind> parse_activity_kind(std::string_view text);

struct ActivityQuery {
  // Empty means every kind.
  std::vector<ActivityKind> kinds;
  std::int64_t since = 0;  // Unix ms
  std::uint32_t limit = 100;
};

// The values each kind's query binds: things created at or after
// `created_since` count as created then, older ones as updated; event times
// from `from` to `to`, both inclusive; at most `take` rows per kind (-1: all).
struct ActivityWindow {
  std::int64_t created_since = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t take = -1;
};

// One change. Optional members are left out of the JSON when absent.
struct ActivityEvent {
  std::string at;
  std::string kind;
  std::string change;  // created or updated
  std::string id;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;
  std::optional<std::string> status;
  std::optional<bool> has_summary;
  std::optional<std::string> state;
  std::optional<std::string> text;
  std::optional<std::string> owner;
  std::optional<std::string> due;
  std::optional<std::string> action_kind;
  std::optional<std::string> ref;
  std::optional<std::string> person_id;
  std::optional<std::string> person;
  std::optional<std::string> job_kind;
  std::optional<std::string> agent;
  std::optional<std::string> completed_by;
  std::optional<std::string> by;
  // For sorting; not written.
  std::int64_t at_ms = 0;
  ActivityKind kind_order = ActivityKind::Meeting;
  // A follow-up's owner id until it is named.
  std::optional<std::string> owner_id;

  static ActivityEvent make(ActivityKind kind, bool created, std::int64_t at_ms, std::string id);
};

struct Activity {
  std::string now;
  std::vector<ActivityEvent> events;
  bool truncated = false;  // more events follow
  std::string next_since;  // the since of the next page
};

nlohmann::json serialize(const ActivityEvent& record);
nlohmann::json serialize(const Activity& record);

}  // namespace qarn_mcp::store
