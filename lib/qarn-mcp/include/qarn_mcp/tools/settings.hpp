// The settings tools: settings_describe lists what an agent may see of the
// person's settings with each one's current value, and settings_set asks to
// change one. The MCP process never changes a setting: settings_set stores a
// request that the desktop program applies, at once for a free setting and
// after the person approves it for an ask-first one.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/settings/change.hpp"
#include "qarn_mcp/store/setting_values.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools::settings {

inline constexpr std::array<std::string_view, 2> kNames = {"settings_describe", "settings_set"};

// The arguments of settings_set; `value` may be any JSON value, null
// included.
struct SetArgs {
  std::string key;
  nlohmann::json value;
  std::optional<std::string> target;
};

// The two definitions, in the order of `kNames`.
std::vector<ToolDef> defs();

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

// Whether the change names templates, collections and assistants the
// person has; names compare exactly. NotFound when one is missing.
Result<void> check_against(const settings_registry::Change& change, const store::SettingValues& values);

// "Done: {label} is now {new value in words}."
std::string applied(std::string_view label, std::string_view new_value);

}  // namespace qarn_mcp::tools::settings
