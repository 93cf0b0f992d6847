// recent_activity: the arguments checked (kinds, then since, then limit),
// then the store's feed as it answers.
#include <fmt/core.h>

#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/activity.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/result.hpp"

namespace qarn_mcp::tools::activity {
namespace {

constexpr std::uint64_t kDefaultLimit = 100;

Result<std::vector<store::ActivityKind>> kinds_of(const std::optional<std::vector<std::string>>& given) {
  if (!given) return std::vector<store::ActivityKind>{};
  if (given->empty()) return std::unexpected(bad("kinds needs at least one kind. Leave it out for every kind."));
  return each(*given, [](const std::string& text) -> Result<store::ActivityKind> {
    auto kind = store::parse_activity_kind(text);
    // Named as the agent wrote it, spaces and all, so it can find it.
    if (!kind)
      return std::unexpected(bad(
          fmt::format("{} is not a kind of change. kinds can hold meeting, follow_up, action, fact and handoff.", text)));
    return *kind;
  });
}

}  // namespace

std::vector<ToolDef> defs() {
  const nlohmann::json properties = {
      {"since", {{"type", "string"}, {"description", fmt::format("Changes at or after this. {}", kTimeDescription)}}},
      {"limit",
       {{"type", "integer"},
        {"minimum", 1},
        {"maximum", kMaxLimit},
        {"description", "At most this many events. The default is 100."}}},
      {"kinds",
       {{"type", "array"},
        {"minItems", 1},
        {"items", {{"type", "string"}, {"enum", {"meeting", "follow_up", "action", "fact", "handoff"}}}},
        {"description", "Only these kinds of change. All of them when left out."}}}};
  return {{"recent_activity",
           "What changed since a time, oldest first, for agents that check in now and then: meetings and follow-ups "
           "made (created) or changed (updated), actions logged (with the receipts of update_follow_up and "
           "update_meeting), facts recorded and hand-offs that moved. Each event has at, kind, change, id and its "
           "meeting. Pass next_since back as since next time. truncated true means more events wait and next_since "
           "is the last event's time. Events in the same millisecond can come twice, so skip an id and at you "
           "already handled. A change synced from another device keeps the time it was made there, maybe before "
           "your last since, so after a sync read again from earlier. Deletions are not reported.",
           object(properties, {"since"}), ToolEffect::ReadOnly}};
}

Result<> call(const store::McpStore& store, std::string_view, std::string_view name,
              const nlohmann::json& arguments) {
  if (name != "recent_activity") return std::unexpected(unknown(name));
  auto args = QARN_TRY(parse<ActivityArgs>("recent_activity", arguments));
  store::ActivityQuery query;
  query.kinds = QARN_TRY(kinds_of(args.kinds));
  query.since = *QARN_TRY(opt_time("since", std::optional<std::string>(args.since)));
  query.limit = static_cast<std::uint32_t>(QARN_TRY(limit(args.limit, kDefaultLimit)));
  auto activity = QARN_TRY(store.recent_activity(query));
  return to_json(activity);
}

}  // namespace qarn_mcp::tools::activity
