// The status of each agent app: installed or not, connected, outdated or
// waiting for a restart, why it cannot be edited, a copyable snippet and a
// note, all read afresh from the configuration files.
#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "qarn_agent/connect/codex_toml.hpp"
#include "qarn_agent/connect/connector.hpp"
#include "qarn_agent/connect/json_edit.hpp"
#include "qarn_agent/install/skill.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::connect {
namespace {

constexpr std::string_view kOlderSetupNote = "This entry is from an older setup. Connect updates it.";

bool status_folder_exists(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

bool has_entries(const Read& read) { return read.kind == Read::Kind::Entries && !read.entries.empty(); }

std::optional<std::string> note_for(Client client, ConnectionState state) {
  const bool program_client = client == Client::ClaudeCode || client == Client::Codex;
  switch (state) {
    case ConnectionState::Connected:
      return program_client ? fmt::format("New {} sessions pick it up.", client_name(client))
                            : fmt::format("Restart {} if the tools do not show up.", client_name(client));
    case ConnectionState::NeedsRestart: return fmt::format("Quit and reopen {} to load it.", client_name(client));
    case ConnectionState::Outdated: return std::string(kOlderSetupNote);
    default: return std::nullopt;
  }
}

// A multi-line JSON text, two spaces a level, as render_object lays it out.
std::string json_snippet(Client client, std::string_view program, const std::string& server_name,
                         const std::vector<std::string>& args) {
  const Style outer{.indent = "", .unit = "  "};
  const Style container{.indent = "  ", .unit = "  "};
  const Style entry{.indent = "    ", .unit = "  "};
  const auto rendered = render_entry(client, std::nullopt, program, args, entry);
  const auto servers = render_object({{server_name, rendered}}, container);
  return render_object({{std::string(container_key(client)), servers}}, outer);
}

}  // namespace

std::string_view state_id(ConnectionState state) {
  switch (state) {
    case ConnectionState::Connected: return "connected";
    case ConnectionState::NotConnected: return "not_connected";
    case ConnectionState::Outdated: return "outdated";
    case ConnectionState::NeedsRestart: return "needs_restart";
    case ConnectionState::NotInstalled: return "not_installed";
  }
  return "not_installed";
}

std::string_view snippet_kind_id(SnippetKind kind) {
  switch (kind) {
    case SnippetKind::Json: return "json";
    case SnippetKind::Toml: return "toml";
    case SnippetKind::Command: return "command";
  }
  return "json";
}

SnippetKind snippet_kind_of(Client client) {
  if (client == Client::ClaudeCode) return SnippetKind::Command;
  if (client == Client::Codex) return SnippetKind::Toml;
  return SnippetKind::Json;
}

std::string status_json(const ClientStatus& status) {
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out;
  out["client"] = client_id(status.client);
  out["name"] = client_name(status.client);
  out["state"] = state_id(status.state);
  out["configPath"] = status.config_path;
  out["serverName"] = status.server_name;
  out["agentName"] = status.agent_name;
  out["canEdit"] = status.can_edit;
  out["canDisconnect"] = status.can_disconnect;
  out["reason"] = optional_text(status.reason);
  out["snippet"] = optional_text(status.snippet);
  out["snippetKind"] = snippet_kind_id(snippet_kind_of(status.client));
  out["note"] = optional_text(status.note);
  out["preferCopy"] = status.prefer_copy;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string statuses_json(const std::vector<ClientStatus>& statuses) {
  std::string out = "[";
  for (std::size_t i = 0; i < statuses.size(); ++i) out += (i ? "," : "") + status_json(statuses[i]);
  return out + "]";
}

bool Connector::installed(Client client, const std::vector<Read>& reads) const {
  const auto paths = host_.config_paths(client);
  const auto any_config_folder = [&] {
    for (const auto& path : paths) {
      if (status_folder_exists(path.parent_path())) return true;
    }
    return false;
  };
  bool own_test = false;
  switch (client) {
    case Client::ClaudeCode: {
      std::error_code ignored;
      own_test = status_folder_exists(host_.claude_dir()) || std::filesystem::is_regular_file(host_.claude_json(), ignored) ||
                 (setup_.claude_path && std::filesystem::is_regular_file(*setup_.claude_path, ignored)) ||
                 host_.find_claude().has_value();
      break;
    }
    case Client::Codex:
      own_test = status_folder_exists(host_.codex_dir()) || host_.find_program("codex", {}).has_value();
      break;
    case Client::ClaudeDesktop:
    case Client::Cursor:
    case Client::VsCode: own_test = any_config_folder(); break;
    case Client::Windsurf: {
      own_test = any_config_folder();
      if (!own_test && host_.os == Os::MacOs) {
        for (const auto& folder : host_.app_dirs) own_test = own_test || Host::devin_app(folder);
        own_test = own_test || Host::devin_app(host_.home / "Applications");
      }
      if (!own_test && host_.os == Os::Windows) {
        for (std::string_view name : {"Devin", "Devin Desktop", "Windsurf"}) {
          own_test = own_test || status_folder_exists(host_.local_appdata() / "Programs" / name);
        }
      }
      own_test = own_test || host_.find_program("devin", {}) || host_.find_program("windsurf", {});
      break;
    }
  }
  if (own_test) return true;
  for (const auto& read : reads) {
    if (has_entries(read)) return true;
  }
  return false;
}

std::pair<std::optional<std::string>, std::optional<std::string>> Connector::snippet(
    Client client, const std::string& server_name, const std::string& agent_name) const {
  if (!setup_.program) return {};
  const std::string program = qarn_support::lossy_utf8(setup_.program->native());
  const auto args = args_for(agent_name);
  switch (snippet_kind_of(client)) {
    case SnippetKind::Command: {
      auto quoted_program = shell_arg(program, host_.os);
      if (!quoted_program) return {std::nullopt, quoted_program.error()};
      auto quoted_agent = shell_arg(agent_name, host_.os);
      if (!quoted_agent) return {std::nullopt, quoted_agent.error()};
      std::string command = fmt::format("claude mcp add --scope user {} -- {} mcp --agent {}", server_name,
                                        *quoted_program, *quoted_agent);
      if (setup_.data_dir) {
        auto quoted_dir = shell_arg(qarn_support::lossy_utf8(setup_.data_dir->native()), host_.os);
        if (!quoted_dir) return {std::nullopt, quoted_dir.error()};
        command += " --data-dir " + *quoted_dir;
      }
      return {command, std::nullopt};
    }
    case SnippetKind::Toml: {
      std::string document;
      if (!install::upsert_codex_entry(document, server_name, program, args)) return {};
      return {document, std::nullopt};
    }
    case SnippetKind::Json: return {json_snippet(client, program, server_name, args), std::nullopt};
  }
  return {};
}

ClientStatus Connector::status(Client client, bool marked) const {
  const auto reads = read(client);
  const auto paths = host_.config_paths(client);
  const auto targets = write_targets(client);
  std::optional<std::string> read_error;
  for (const auto& r : reads) {
    if (r.kind == Read::Kind::Failed && !read_error) read_error = r.message;
  }
  const auto entries = all_entries(reads);
  const Entry* reference = reference_entry(entries);

  bool target_lacks_entry = false;
  std::optional<std::string> edit_refusal, removal_refusal;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool is_target = std::find(targets.begin(), targets.end(), paths[i]) != targets.end();
    if (is_target && !has_entries(reads[i])) target_lacks_entry = true;
    if (has_entries(reads[i]) && !removal_refusal) removal_refusal = write_refusal(paths[i]);
  }
  for (const auto& target : targets) {
    if (!edit_refusal) edit_refusal = write_refusal(target);
  }
  const bool is_installed = installed(client, reads);

  ClientStatus status{.client = client};
  if (!is_installed) {
    status.state = ConnectionState::NotInstalled;
  } else if (entries.empty()) {
    status.state = ConnectionState::NotConnected;
  } else if (auto skill = host_.skill_path(client); skill && install::skill_state(*skill) != install::SkillState::Current) {
    status.state = ConnectionState::Outdated;
  } else if (target_lacks_entry) {
    status.state = ConnectionState::Outdated;
  } else if (setup_.program && std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
               return !is_current(client, setup_.program->native(), entry);
             })) {
    status.state = ConnectionState::Outdated;
  } else {
    status.state = client == Client::ClaudeDesktop && marked ? ConnectionState::NeedsRestart : ConnectionState::Connected;
  }

  status.can_disconnect = !entries.empty() && !read_error && !removal_refusal;
  if (!setup_.program) {
    status.reason = setup_.program.error();
  } else if (read_error) {
    status.reason = read_error;
  } else if (edit_refusal) {
    status.reason = edit_refusal;
  } else if (!is_installed) {
    status.reason = fmt::format("{} was not found on this computer. Copy config still works.", client_name(client));
  }
  status.can_edit = !status.reason;
  status.server_name = reference ? reference->name : std::string(kEntryName);
  status.agent_name = agent_of(client, reference);
  status.config_path = targets.front().string();
  status.prefer_copy = setup_.restricted;
  auto [text, quoting_refusal] = snippet(client, status.server_name, status.agent_name);
  status.snippet = std::move(text);
  status.note = note_for(client, status.state);
  if (quoting_refusal) status.note = status.note ? *status.note + " " + *quoting_refusal : *quoting_refusal;
  return status;
}

std::vector<ClientStatus> Connector::list(const std::vector<Client>& marked) const {
  std::vector<ClientStatus> statuses;
  for (Client client : kAllClients) {
    statuses.push_back(status(client, std::find(marked.begin(), marked.end(), client) != marked.end()));
  }
  return statuses;
}

}  // namespace qarn_agent::connect
