// The activity tool, recent_activity: what changed in the library since a
// moment the agent names, a page at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/record.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools::activity {

inline constexpr std::array<std::string_view, 1> kNames = {"recent_activity"};

struct ActivityArgs {
  std::string since;
  std::optional<std::int64_t> limit;
  std::optional<std::vector<std::string>> kinds;

  static constexpr std::string_view kName = "ActivityArgs";
  static constexpr bool kReadsFromArray = true;
  static constexpr auto fields() {
    using A = ActivityArgs;
    return std::tuple{required("since", &A::since), optional("limit", &A::limit), optional("kinds", &A::kinds)};
  }
};

std::vector<ToolDef> defs();

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

}  // namespace qarn_mcp::tools::activity
