// The connector's rules: which program and arguments an entry must carry,
// which agent name it keeps, which files a connect writes, and quoting for
// a terminal.
#include <unistd.h>

#include <fmt/format.h>

#include "qarn_agent/connect/connector.hpp"
#include "qarn_agent/install/claude_program.hpp"
#include "qarn_agent/runner.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::connect {
namespace {

namespace profile_model = qarn_core::agent_profile;

bool folder_exists(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

}  // namespace

ConfigResult<std::filesystem::path> current_mcp_binary() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::unexpected(fmt::format("The app could not find its own program file: {}.", error.message()));
  }
  return mcp_binary(program, Os::Other);
}

ConfigResult<std::filesystem::path> mcp_binary(const std::filesystem::path& program, Os os) {
  const std::string& text = program.native();
  if (!qarn_support::is_valid_utf8(text)) {
    return std::unexpected(fmt::format("The app's path {} has characters a config file cannot hold.",
                                       qarn_support::lossy_utf8(text)));
  }
  if (os == Os::MacOs) {
    if (text.find("/AppTranslocation/") != std::string::npos || text.starts_with("/Volumes/")) {
      return std::unexpected(std::string("Move Orvek to Applications first, then connect again."));
    }
    for (auto folder = program.parent_path(); !folder.empty() && folder != folder.parent_path();
         folder = folder.parent_path()) {
      if (folder.extension() == ".app") return folder / "Contents" / "MacOS" / program.filename();
    }
    return program;
  }
  if (os == Os::Windows) {
    if (text.starts_with("\\\\?\\UNC\\")) return std::filesystem::path("\\\\" + text.substr(8));
    if (text.starts_with("\\\\?\\")) return std::filesystem::path(text.substr(4));
  }
  return program;
}

std::string default_agent_name(Client client, const std::vector<profile_model::AgentProfile>& profiles) {
  if (client == Client::ClaudeCode || client == Client::Codex) {
    for (const auto& profile : profiles) {
      const bool kind = client == Client::ClaudeCode
                            ? std::holds_alternative<profile_model::ClaudeCli>(profile.engine)
                            : std::holds_alternative<profile_model::CodexCli>(profile.engine);
      const auto name = qarn_support::trim(profile.name);
      if (kind && !name.empty()) return std::string(name);
    }
  }
  return std::string(default_agent_name(client));
}

ConfigResult<std::string> shell_arg(std::string_view text, Os os) {
  if (os != Os::Windows) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out.push_back(c);
      }
    }
    return out + "'";
  }
  const auto refuse = [](std::string_view what) {
    return std::unexpected(fmt::format(
        "Copy config has no command here: a Windows terminal would change the {} in the program path or agent name. "
        "Use Connect instead.",
        what));
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = qarn_support::next_code_point(text, pos);
    if (c == U'\n' || c == U'\r') return refuse("line break");
    if (c == U'"' || c == U'$' || c == U'%' || c == U'`' || c == U'\u201C' || c == U'\u201D' || c == U'\u201E') {
      return refuse(fmt::format("{} character", text.substr(at, pos - at)));
    }
  }
  std::string out = "\"" + std::string(text);
  std::size_t backslashes = 0;
  while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') ++backslashes;
  out.append(backslashes, '\\');
  return out + "\"";
}

std::vector<Read> Connector::read(Client client) const {
  std::vector<Read> reads;
  for (const auto& path : host_.config_paths(client)) reads.push_back(read_entries(path, client));
  return reads;
}

std::vector<std::filesystem::path> Connector::write_targets(Client client) const {
  const auto paths = host_.config_paths(client);
  std::vector<std::filesystem::path> targets;
  for (const auto& path : paths) {
    if (folder_exists(path.parent_path())) targets.push_back(path);
  }
  if (targets.empty()) targets.push_back(paths.front());
  return targets;
}

std::string Connector::agent_of(Client client, const Entry* entry) const {
  if (entry) {
    for (std::size_t i = 0; i + 1 < entry->args.size(); ++i) {
      if (entry->args[i] == "--agent") return entry->args[i + 1];
    }
  }
  return default_agent_name(client, setup_.agents);
}

std::vector<std::string> Connector::args_for(std::string_view agent_name) const {
  McpLaunch launch{.data_dir = setup_.data_dir};
  return launch.args(agent_name);
}

bool Connector::is_current(Client client, std::string_view program, const Entry& entry) const {
  if (!entry.command || *entry.command != program) return false;
  if (entry.args != args_for(agent_of(client, &entry))) return false;
  return client != Client::Codex || entry.approval_mode_set;
}

std::vector<NamedAgent> Connector::plan(Client client, std::string_view program, const std::vector<Entry>& entries,
                                        const Entry* reference) const {
  std::vector<NamedAgent> named;
  if (entries.empty()) {
    named.emplace_back(reference ? reference->name : std::string(kEntryName), agent_of(client, reference));
    return named;
  }
  for (const auto& entry : entries) {
    if (!is_current(client, program, entry)) named.emplace_back(entry.name, agent_of(client, &entry));
  }
  return named;
}

std::vector<PlannedEntry> Connector::plan_args(const std::vector<NamedAgent>& named) const {
  std::vector<PlannedEntry> planned;
  for (const auto& [name, agent] : named) planned.push_back({name, args_for(agent)});
  return planned;
}

std::optional<std::filesystem::path> Connector::cli_for(Client client) const {
  if (client != Client::ClaudeCode || setup_.restricted) return std::nullopt;
  if (setup_.claude_path) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(*setup_.claude_path, ignored)) return std::filesystem::path(*setup_.claude_path);
  }
  return host_.find_claude();
}

std::vector<Entry> all_entries(const std::vector<Read>& reads) {
  std::vector<Entry> entries;
  for (const auto& read : reads) entries.insert(entries.end(), read.entries.begin(), read.entries.end());
  return entries;
}

const Entry* reference_entry(const std::vector<Entry>& entries) {
  for (const auto& entry : entries) {
    if (entry.name == kEntryName) return &entry;
  }
  return entries.empty() ? nullptr : &entries.front();
}

}  // namespace qarn_agent::connect
