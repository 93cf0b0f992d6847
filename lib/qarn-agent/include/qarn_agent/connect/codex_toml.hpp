// The app's server tables in Codex's config.toml ([mcp_servers.orvek] or
// the older [mcp_servers.corvane]): read back, written through a caller's
// plan, and removed, while every other table, key, comment and blank line
// is printed back exactly as it was read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/connect/entries.hpp"
#include "qarn_agent/connect/safe_edit.hpp"

namespace qarn_agent::connect {

// The app's entries of a normalized config.toml text.
ConfigResult<std::vector<Entry>> codex_entries(std::string_view text);

// The change functions of `edit_config`, and the edits that run them.
ConfigResult<MaybeText> codex_with_entries(const MaybeText& text, std::string_view command, const EntryPlan& plan);
ConfigResult<MaybeText> codex_without_entries(const MaybeText& text);
ConfigResult<bool> write_codex_entries(const std::filesystem::path& path, std::string_view command,
                                       const EntryPlan& plan);
ConfigResult<bool> remove_codex_entries(const std::filesystem::path& path);

}  // namespace qarn_agent::connect

namespace qarn_agent::install {

// Puts one entry into a config.toml text: "command" and "args" set unless
// they already hold these values, "default_tools_approval_mode" = "writes"
// only when missing. True when the text changed.
connect::ConfigResult<bool> upsert_codex_entry(std::string& document, std::string_view name, std::string_view command,
                                               const std::vector<std::string>& args);

}  // namespace qarn_agent::install
