// Connecting and disconnecting an agent app: through the Claude Code
// program's own "mcp add" and "mcp remove" when it may run, else by editing
// the configuration files; and the skill file for Claude Code and Codex.
#include <fmt/format.h>

#include "qarn_agent/connect/codex_toml.hpp"
#include "qarn_agent/connect/connector.hpp"
#include "qarn_agent/connect/json_edit.hpp"
#include "qarn_agent/install/claude_program.hpp"
#include "qarn_agent/install/skill.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::connect {
namespace {

// Claude Code answers these when the entry is already gone.
bool already_removed(std::string_view output) {
  const auto lower = qarn_support::ascii_lower(output);
  return lower.find("not found") != std::string::npos || lower.find("no mcp server") != std::string::npos;
}

}  // namespace

ConfigResult<CliOutput> SystemRunner::run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto output = install::run_claude(program, args);
  if (!output) return std::unexpected(output.error().message);
  return CliOutput{.text = install::output_text(*output), .success = output->success()};
}

EntryPlan Connector::connect_json(Client client, std::string_view program, const Entry* reference) const {
  // The plan runs inside the edit, possibly more than once: it keeps its own
  // copies of what it refers to.
  std::optional<Entry> kept_reference;
  if (reference) kept_reference = *reference;
  return [this, client, program = std::string(program), kept_reference](const std::vector<Entry>& existing) {
    return plan_args(plan(client, program, existing, kept_reference ? &*kept_reference : nullptr));
  };
}

ConfigResult<void> Connector::connect_claude_cli(const std::filesystem::path& claude, std::string_view program) const {
  const auto claude_json = host_.claude_json();
  const auto found = read_entries(claude_json, Client::ClaudeCode);
  if (found.kind == Read::Kind::Failed) return std::unexpected(found.message);
  if (found.kind == Read::Kind::Entries && !found.entries.empty()) {
    auto edited = write_json_entries(claude_json, Client::ClaudeCode, container_key(Client::ClaudeCode), program,
                                     connect_json(Client::ClaudeCode, program, nullptr));
    if (!edited) return std::unexpected(std::move(edited.error()));
    return {};
  }
  auto text = read_config(claude_json);
  if (!text) return std::unexpected(std::move(text.error()));
  if (*text) {
    if (auto backed = backup_once(claude_json, **text); !backed) return std::unexpected(std::move(backed.error()));
  }
  const auto named = plan(Client::ClaudeCode, program, {}, nullptr).front();
  std::vector<std::string> args = {"mcp", "add", "--scope", "user", named.first, "--", std::string(program)};
  for (auto& arg : args_for(named.second)) args.push_back(std::move(arg));
  auto ran = runner_.run(claude, args);
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (!ran->success) {
    return std::unexpected(fmt::format("Claude Code could not add the {} entry: {}", named.first, ran->text));
  }
  return {};
}

ConfigResult<void> Connector::connect(Client client) const {
  const auto current = status(client, false);
  if (!current.can_edit) return std::unexpected(current.reason.value_or(""));
  if (!setup_.program) return std::unexpected(setup_.program.error());
  const std::string program = setup_.program->string();

  if (auto claude = cli_for(client)) {
    if (auto done = connect_claude_cli(*claude, program); !done) return done;
  } else {
    const auto entries = all_entries(read(client));
    const Entry* reference = reference_entry(entries);
    for (const auto& target : write_targets(client)) {
      ConfigResult<bool> written = false;
      if (client == Client::Codex) {
        written = write_codex_entries(target, program, connect_json(client, program, reference));
      } else {
        written = write_json_entries(target, client, container_key(client), program,
                                     connect_json(client, program, reference));
      }
      if (!written) return std::unexpected(std::move(written.error()));
    }
  }
  if (auto skill = host_.skill_path(client)) {
    if (auto written = install::write_skill(*skill); !written) return std::unexpected(written.error().message);
  }
  return {};
}

ConfigResult<void> Connector::disconnect_claude_cli(const std::filesystem::path& claude) const {
  const auto claude_json = host_.claude_json();
  const auto found = read_entries(claude_json, Client::ClaudeCode);
  if (found.kind == Read::Kind::Failed) return std::unexpected(found.message);
  if (found.kind != Read::Kind::Entries || found.entries.empty()) return {};
  if (auto refusal = write_refusal(claude_json)) return std::unexpected(std::move(*refusal));
  if (auto backed = ensure_backup(claude_json); !backed) return std::unexpected(std::move(backed.error()));
  for (const auto& entry : found.entries) {
    auto ran = runner_.run(claude, {"mcp", "remove", "--scope", "user", entry.name});
    if (!ran) return std::unexpected(std::move(ran.error()));
    if (!ran->success && !already_removed(ran->text)) {
      return std::unexpected(fmt::format("Claude Code could not remove the {} entry: {}", entry.name, ran->text));
    }
  }
  return {};
}

ConfigResult<void> Connector::disconnect(Client client) const {
  for (const auto& r : read(client)) {
    if (r.kind == Read::Kind::Failed) return std::unexpected(r.message);
  }
  if (auto claude = cli_for(client)) {
    if (auto done = disconnect_claude_cli(*claude); !done) return done;
  } else {
    for (const auto& path : host_.config_paths(client)) {
      auto removed = client == Client::Codex ? remove_codex_entries(path) : remove_json_entries(path, client);
      if (!removed) return std::unexpected(std::move(removed.error()));
    }
  }
  if (auto skill = host_.skill_path(client)) {
    if (auto removed = install::remove_skill_dir(*skill); !removed) return std::unexpected(removed.error().message);
  }
  return {};
}

}  // namespace qarn_agent::connect
