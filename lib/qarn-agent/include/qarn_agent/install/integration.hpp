// Setting up Claude Code or Codex for the app in one action: the app's MCP
// server registered for the user's whole account and the skill file put in
// place. Claude Code registers the server itself ("claude mcp add") unless
// it is already registered (then the entry is updated in place) or
// Restricted mode forbids starting it (then the person gets a command to run
// once). Codex's config.toml is edited directly. The folders are those the
// connector uses (CLAUDE_CONFIG_DIR, CODEX_HOME), and the server is started
// with the app's data folder, so what is installed is what the app reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/connect/host.hpp"
#include "qarn_agent/install/error.hpp"

namespace qarn_agent::install {

// The entry name registrations made here get.
inline constexpr std::string_view kInstallEntryName = "corvane";

// What the install works with.
struct InstallSite {
  const connect::Host& host;
  // Passed to the server as "--data-dir" when present.
  std::optional<std::filesystem::path> data_dir;
};

struct InstallPlan {
  std::vector<std::filesystem::path> files;
  // A command the person still has to run in a terminal.
  std::optional<std::string> setup_command;
  bool codex = false;
};

// "mcp", "--agent", the name, then "--data-dir" and the folder when given.
std::vector<std::string> install_args(std::string_view agent_name, const std::optional<std::filesystem::path>& data_dir);

InstallResult<InstallPlan> plan(bool restricted, const std::filesystem::path& app_program, const InstallSite& site,
                                const std::filesystem::path& claude_program, bool claude_code, bool codex,
                                std::string_view agent_name);

InstallResult<void> claude(const std::filesystem::path& app_program, const InstallSite& site,
                           const std::filesystem::path& claude_program, std::string_view agent_name);
InstallResult<void> codex(const std::filesystem::path& app_program, const InstallSite& site,
                          std::string_view agent_name);

// Rewrites every app entry of Claude Code's file with the program and the
// arguments; false when the file has none (or does not exist).
InstallResult<bool> update_claude_in_place(const std::filesystem::path& claude_json, std::string_view app_program,
                                           const std::vector<std::string>& args);

// "claude mcp add --scope user corvane -- <program> <args...>", quoted for
// a POSIX terminal (or the given kind).
std::string claude_setup_command(std::string_view app_program, const std::vector<std::string>& args);
std::string claude_setup_command_for(std::string_view app_program, const std::vector<std::string>& args,
                                     connect::Os os);

}  // namespace qarn_agent::install
