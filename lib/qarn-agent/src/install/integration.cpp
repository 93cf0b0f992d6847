#include "qarn_agent/install/integration.hpp"

#include <fmt/format.h>

#include "qarn_agent/connect/codex_toml.hpp"
#include "qarn_agent/connect/connector.hpp"
#include "qarn_agent/connect/json_edit.hpp"
#include "qarn_agent/install/claude_program.hpp"
#include "qarn_agent/install/skill.hpp"
#include "qarn_agent/runner.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::install {
namespace {

Error config_error(std::string message) { return Error{Error::Kind::Config, std::move(message)}; }

InstallResult<std::string> program_text(const std::filesystem::path& app_program) {
  if (!qarn_support::is_valid_utf8(app_program.native())) {
    return std::unexpected(config_error(fmt::format("The app path {} has characters that cannot be written to a config file.",
                                                    qarn_support::lossy_utf8(app_program.native()))));
  }
  return app_program.string();
}

InstallResult<void> skill_at(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  return write_skill(*path);
}

// A Windows terminal cannot take some texts quoted; they go between double
// quotes with inner ones escaped.
std::string terminal_quoted(std::string_view text, connect::Os os) {
  if (auto quoted = connect::shell_arg(text, os)) return *quoted;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '\\';
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::vector<std::string> install_args(std::string_view agent_name, const std::optional<std::filesystem::path>& data_dir) {
  McpLaunch launch{.data_dir = data_dir};
  return launch.args(agent_name);
}

InstallResult<bool> update_claude_in_place(const std::filesystem::path& claude_json, std::string_view app_program,
                                           const std::vector<std::string>& args) {
  const auto found = connect::read_entries(claude_json, connect::Client::ClaudeCode);
  if (found.kind == connect::Read::Kind::Failed) return std::unexpected(config_error(found.message));
  if (found.kind == connect::Read::Kind::Missing || found.entries.empty()) return false;
  const connect::EntryPlan same_names = [&](const std::vector<connect::Entry>& existing) {
    std::vector<connect::PlannedEntry> planned;
    for (const auto& entry : existing) planned.push_back({entry.name, args});
    return planned;
  };
  auto written = connect::write_json_entries(claude_json, connect::Client::ClaudeCode,
                                             connect::container_key(connect::Client::ClaudeCode), app_program,
                                             same_names);
  if (!written) return std::unexpected(config_error(std::move(written.error())));
  return true;
}

std::string claude_setup_command_for(std::string_view app_program, const std::vector<std::string>& args,
                                     connect::Os os) {
  std::string command = fmt::format("claude mcp add --scope user {} -- {}", kInstallEntryName,
                                    terminal_quoted(app_program, os));
  // The sub-command and the flags ("mcp", then "--agent" and "--data-dir"
  // at odd places) stay bare as a person would type them; values are quoted.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool bare = i == 0 || (i % 2 == 1 && args[i].starts_with("--"));
    command += " " + (bare ? args[i] : terminal_quoted(args[i], os));
  }
  return command;
}

std::string claude_setup_command(std::string_view app_program, const std::vector<std::string>& args) {
  return claude_setup_command_for(app_program, args, connect::Os::Other);
}

InstallResult<void> claude(const std::filesystem::path& app_program, const InstallSite& site,
                           const std::filesystem::path& claude_program, std::string_view agent_name) {
  auto program = program_text(app_program);
  if (!program) return std::unexpected(std::move(program.error()));
  if (auto written = skill_at(site.host.skill_path(connect::Client::ClaudeCode)); !written) return written;
  const auto args = install_args(agent_name, site.data_dir);
  const auto claude_json = site.host.claude_json();
  auto updated = update_claude_in_place(claude_json, *program, args);
  if (!updated) return std::unexpected(std::move(updated.error()));
  if (*updated) return {};

  auto text = connect::read_config(claude_json);
  if (!text) return std::unexpected(config_error(std::move(text.error())));
  if (*text) {
    if (auto backed = connect::backup_once(claude_json, **text); !backed) {
      return std::unexpected(config_error(std::move(backed.error())));
    }
  }
  std::vector<std::string> run_args = {"mcp", "add", "--scope", "user", std::string(kInstallEntryName), "--", *program};
  run_args.insert(run_args.end(), args.begin(), args.end());
  auto output = run_claude(claude_program, run_args);
  if (!output) return std::unexpected(std::move(output.error()));
  if (!output->success()) {
    return std::unexpected(Error{Error::Kind::ClaudeProgram,
                                 fmt::format("Claude Code could not register corvane: {}", output_text(*output))});
  }
  return {};
}

InstallResult<void> codex(const std::filesystem::path& app_program, const InstallSite& site,
                          std::string_view agent_name) {
  auto program = program_text(app_program);
  if (!program) return std::unexpected(std::move(program.error()));
  const auto args = install_args(agent_name, site.data_dir);
  const connect::EntryPlan plan_entries = [&](const std::vector<connect::Entry>& existing) {
    std::vector<connect::PlannedEntry> planned;
    for (const auto& entry : existing) planned.push_back({entry.name, args});
    if (planned.empty()) planned.push_back({std::string(kInstallEntryName), args});
    return planned;
  };
  const auto config = site.host.config_paths(connect::Client::Codex).front();
  if (auto written = connect::write_codex_entries(config, *program, plan_entries); !written) {
    return std::unexpected(config_error(std::move(written.error())));
  }
  return skill_at(site.host.skill_path(connect::Client::Codex));
}

InstallResult<InstallPlan> plan(bool restricted, const std::filesystem::path& app_program, const InstallSite& site,
                                const std::filesystem::path& claude_program, bool claude_code, bool codex_selected,
                                std::string_view agent_name) {
  InstallPlan result;
  const auto claude_skill = site.host.skill_path(connect::Client::ClaudeCode);
  if (claude_code && restricted) {
    auto program = program_text(app_program);
    if (!program) return std::unexpected(std::move(program.error()));
    if (auto written = skill_at(claude_skill); !written) return std::unexpected(std::move(written.error()));
    const auto args = install_args(agent_name, site.data_dir);
    auto updated = update_claude_in_place(site.host.claude_json(), *program, args);
    if (!updated) return std::unexpected(std::move(updated.error()));
    if (!*updated) result.setup_command = claude_setup_command(*program, args);
    result.files.push_back(*claude_skill);
  } else if (claude_code) {
    if (auto done = claude(app_program, site, claude_program, agent_name); !done) {
      return std::unexpected(std::move(done.error()));
    }
    result.files.push_back(*claude_skill);
  }
  if (codex_selected) {
    if (auto done = codex(app_program, site, agent_name); !done) return std::unexpected(std::move(done.error()));
    result.files.push_back(site.host.config_paths(connect::Client::Codex).front());
    result.files.push_back(*site.host.skill_path(connect::Client::Codex));
    result.codex = true;
  }
  return result;
}

}  // namespace qarn_agent::install
