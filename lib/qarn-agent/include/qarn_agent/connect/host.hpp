// The few facts about this computer that decide where each agent app keeps
// its MCP configuration and skills and whether the app is present: the home
// folder, the program search folders, the application folders, five
// environment values and the kind of system. Gathered once per command;
// only reads the environment and asks whether paths exist.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/connect/client.hpp"

namespace qarn_agent::connect {

enum class Os { MacOs, Windows, Other };

struct Host {
  std::filesystem::path home;
  std::vector<std::filesystem::path> path_dirs;
  std::vector<std::filesystem::path> app_dirs;
  // CLAUDE_CONFIG_DIR, CODEX_HOME, APPDATA, LOCALAPPDATA, XDG_CONFIG_HOME as
  // found in the environment (also when empty).
  std::map<std::string, std::string, std::less<>> env;
  Os os = Os::Other;

  // This program runs on Linux, which takes the rules of other systems.
  static Host current(const std::filesystem::path& home);

  // An environment value that is present and not empty.
  std::optional<std::string> env_set(std::string_view name) const;

  std::filesystem::path claude_dir() const;
  std::filesystem::path codex_dir() const;
  std::filesystem::path claude_json() const;
  std::filesystem::path app_data_root() const;
  std::filesystem::path appdata() const;
  std::filesystem::path local_appdata() const;
  // Every configuration file the app may read for the client, in order.
  std::vector<std::filesystem::path> config_paths(Client client) const;
  // Claude Code and Codex only.
  std::optional<std::filesystem::path> skill_path(Client client) const;

  // The first existing file named `name` in the search folders, then the
  // extra ones.
  std::optional<std::filesystem::path> find_program(std::string_view name,
                                                    const std::vector<std::filesystem::path>& extra) const;
  std::optional<std::filesystem::path> find_claude() const;
  static bool devin_app(const std::filesystem::path& folder);
};

}  // namespace qarn_agent::connect
