#include "qarn_mcp/tools/tools.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "qarn_mcp/tools/activity.hpp"
#include "qarn_mcp/tools/calendar.hpp"
#include "qarn_mcp/tools/followups.hpp"
#include "qarn_mcp/tools/handoffs.hpp"
#include "qarn_mcp/tools/meetings.hpp"
#include "qarn_mcp/tools/people.hpp"
#include "qarn_mcp/tools/settings.hpp"
#include "qarn_mcp/tools/tasks.hpp"

namespace qarn_mcp::tools {
namespace {

// The areas this build serves, in area order. Each area's tools join the
// listing in the tool order, whatever the area order here.
const std::vector<Area>& areas() {
  static const std::vector<Area> table = {
      {meetings::kNames, meetings::defs, meetings::call},
      {handoffs::kNames, handoffs::defs, handoffs::call},
      {people::kNames, people::defs, people::call},
      {calendar::kNames, calendar::defs, calendar::call},
      {followups::kNames, followups::defs, followups::call},
      {activity::kNames, activity::defs, activity::call},
      {tasks::kNames, tasks::defs, tasks::call},
      {settings::kNames, settings::defs, settings::call},
  };
  return table;
}

std::size_t listing_position(std::string_view name) {
  return static_cast<std::size_t>(std::ranges::find(kToolOrder, name) - kToolOrder.begin());
}

const Area* area_of(std::string_view name) {
  for (const Area& area : areas())
    if (std::ranges::find(area.names, name) != area.names.end()) return &area;
  return nullptr;
}

}  // namespace

ToolError::ToolError(const store::StoreError& error)
    : kind_(static_cast<Kind>(static_cast<int>(error.kind()) + static_cast<int>(Kind::NotFound))),
      message_(error.message()) {}

std::vector<ToolDef> list() { return list(areas()); }

std::vector<ToolDef> list(std::span<const Area> table) {
  std::vector<ToolDef> defs;
  for (const Area& area : table) {
    auto own = area.defs();
    std::ranges::move(own, std::back_inserter(defs));
  }
  std::ranges::stable_sort(defs, {}, [](const ToolDef& def) { return listing_position(def.name); });
  return defs;
}

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments) {
  if (!arguments.is_null() && !arguments.is_object())
    return std::unexpected(
        ToolError(ToolError::Kind::BadArguments, fmt::format("The arguments for {} must be a JSON object.", name)));
  const Area* area = area_of(name);
  if (area == nullptr) return std::unexpected(unknown(name));
  return area->call(store, agent, name, arguments.is_null() ? nlohmann::json::object() : arguments);
}

ToolError unknown(std::string_view name) {
  return ToolError(ToolError::Kind::UnknownTool,
                   fmt::format("There is no tool named {}. The tools are: {}.", name, fmt::join(kToolOrder, ", ")));
}

}  // namespace qarn_mcp::tools
