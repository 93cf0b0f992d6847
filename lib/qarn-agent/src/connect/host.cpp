#include "qarn_agent/connect/host.hpp"

#include <cstdlib>

#include "qarn_agent/cli_path.hpp"

namespace qarn_agent::connect {
namespace {

constexpr std::string_view kClaudeConfigDirEnv = "CLAUDE_CONFIG_DIR";
constexpr std::string_view kCodexHomeEnv = "CODEX_HOME";
constexpr std::string_view kAppDataEnv = "APPDATA";
constexpr std::string_view kLocalAppDataEnv = "LOCALAPPDATA";
constexpr std::string_view kXdgConfigHomeEnv = "XDG_CONFIG_HOME";

bool exists_as_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

bool exists_as_file(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

Host Host::current(const std::filesystem::path& home) {
  Host host{.home = home, .os = Os::Other};
  for (std::string_view name : {kClaudeConfigDirEnv, kCodexHomeEnv, kAppDataEnv, kLocalAppDataEnv, kXdgConfigHomeEnv}) {
    if (const char* value = std::getenv(std::string(name).c_str())) host.env.emplace(std::string(name), value);
  }
  const char* path_value = std::getenv("PATH");
  host.path_dirs = cli_path::split_path_value(path_value ? std::optional<std::string>(path_value) : std::nullopt);
  return host;
}

std::optional<std::string> Host::env_set(std::string_view name) const {
  auto it = env.find(name);
  if (it == env.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::filesystem::path Host::claude_dir() const {
  if (auto dir = env_set(kClaudeConfigDirEnv)) return *dir;
  return home / ".claude";
}

std::filesystem::path Host::codex_dir() const {
  if (auto dir = env_set(kCodexHomeEnv)) return *dir;
  return home / ".codex";
}

std::filesystem::path Host::claude_json() const {
  if (auto dir = env_set(kClaudeConfigDirEnv)) return std::filesystem::path(*dir) / ".claude.json";
  return home / ".claude.json";
}

std::filesystem::path Host::appdata() const {
  if (auto dir = env_set(kAppDataEnv)) return *dir;
  return home / "AppData" / "Roaming";
}

std::filesystem::path Host::local_appdata() const {
  if (auto dir = env_set(kLocalAppDataEnv)) return *dir;
  return home / "AppData" / "Local";
}

std::filesystem::path Host::app_data_root() const {
  switch (os) {
    case Os::MacOs: return home / "Library" / "Application Support";
    case Os::Windows: return appdata();
    case Os::Other: break;
  }
  if (auto dir = env_set(kXdgConfigHomeEnv); dir && std::filesystem::path(*dir).is_absolute()) return *dir;
  return home / ".config";
}

std::vector<std::filesystem::path> Host::config_paths(Client client) const {
  switch (client) {
    case Client::ClaudeCode: return {claude_json()};
    case Client::ClaudeDesktop: {
      std::vector<std::filesystem::path> paths;
      if (os == Os::Windows) {
        const auto packaged = local_appdata() / "Packages" / "Claude_pzs8sxrjxfjjc" / "LocalCache" / "Roaming" / "Claude";
        if (exists_as_folder(packaged)) paths.push_back(packaged / "claude_desktop_config.json");
      }
      paths.push_back(app_data_root() / "Claude" / "claude_desktop_config.json");
      return paths;
    }
    case Client::Codex: return {codex_dir() / "config.toml"};
    case Client::Cursor: return {home / ".cursor" / "mcp.json"};
    case Client::VsCode: return {app_data_root() / "Code" / "User" / "mcp.json"};
    case Client::Windsurf:
      return {(os == Os::Windows ? appdata() : home / ".config") / "devin" / "mcp_config.json",
              home / ".codeium" / "windsurf" / "mcp_config.json"};
  }
  return {};
}

std::optional<std::filesystem::path> Host::skill_path(Client client) const {
  if (client == Client::ClaudeCode) return claude_dir() / "skills" / "corvane" / "SKILL.md";
  if (client == Client::Codex) return codex_dir() / "skills" / "corvane" / "SKILL.md";
  return std::nullopt;
}

std::optional<std::filesystem::path> Host::find_program(std::string_view name,
                                                        const std::vector<std::filesystem::path>& extra) const {
  std::vector<std::string> candidates;
  if (os == Os::Windows) candidates = {std::string(name) + ".exe", std::string(name) + ".cmd"};
  candidates.emplace_back(name);
  for (const auto* folders : {&path_dirs, &extra}) {
    for (const auto& folder : *folders) {
      for (const auto& candidate : candidates) {
        if (exists_as_file(folder / candidate)) return folder / candidate;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Host::find_claude() const {
  return find_program("claude", {home / ".local" / "bin"});
}

bool Host::devin_app(const std::filesystem::path& folder) {
  for (std::string_view bundle : {"Devin.app", "Devin Desktop.app", "Windsurf.app"}) {
    if (exists_as_folder(folder / bundle)) return true;
  }
  return false;
}

}  // namespace qarn_agent::connect
