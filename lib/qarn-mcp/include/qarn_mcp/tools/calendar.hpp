// The calendar tool: an agent that reads the user's calendar hands over the
// meetings coming up. Each agent keeps a list of its own; a call replaces
// what the same agent sent before and leaves other agents' events alone.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools::calendar {

inline constexpr std::array<std::string_view, 1> kNames = {"set_upcoming_meetings"};

std::vector<ToolDef> defs();

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

}  // namespace qarn_mcp::tools::calendar
