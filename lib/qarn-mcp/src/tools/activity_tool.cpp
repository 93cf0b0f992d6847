// recent_activity: the arguments checked (since, then limit, then kinds),
// then the store's feed as it answers.
#include <fmt/core.h>

#include "qarn_core/text/text.hpp"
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
    if (!kind)
      return std::unexpected(bad(fmt::format(
          "{} is not a kind of change. kinds can hold meeting, follow_up, action, fact and handoff.",
          qarn_core::trim(text))));
    return *kind;
  });
}

}  // namespace

std::vector<ToolDef> defs() {
  const nlohmann::json properties = {
      {"since",
       {{"type", "string"},
        {"description",
         "Report changes from this moment on. An ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z. "
         "A time without an offset is read as UTC."}}},
      {"limit",
       {{"type", "integer"},
        {"minimum", 1},
        {"maximum", kMaxLimit},
        {"description", "At most this many changes. The default is 100."}}},
      {"kinds",
       {{"type", "array"},
        {"minItems", 1},
        {"items", {{"type", "string"}, {"enum", {"meeting", "follow_up", "action", "fact", "handoff"}}}},
        {"description", "Which kinds of change to report. The default is every kind."}}}};
  return {{"recent_activity",
           "List what changed since a moment, oldest first: meetings created or updated, follow-ups filed or changed, "
           "actions agents logged, facts recorded about people and hand-off jobs that moved. While truncated is true, "
           "call again with next_since as since; changes of the moment where a page ends can come twice. Deletions "
           "are not listed.",
           object(properties, {"since"}), ToolEffect::ReadOnly}};
}

Result<> call(const store::McpStore& store, std::string_view, std::string_view name,
              const nlohmann::json& arguments) {
  if (name != "recent_activity") return std::unexpected(unknown(name));
  auto args = QARN_TRY(parse<ActivityArgs>("recent_activity", arguments));
  store::ActivityQuery query;
  query.since = *QARN_TRY(opt_time("since", std::optional<std::string>(args.since)));
  query.limit = static_cast<std::uint32_t>(QARN_TRY(limit(args.limit, kDefaultLimit)));
  query.kinds = QARN_TRY(kinds_of(args.kinds));
  auto activity = QARN_TRY(store.recent_activity(query));
  return to_json(activity);
}

}  // namespace qarn_mcp::tools::activity
