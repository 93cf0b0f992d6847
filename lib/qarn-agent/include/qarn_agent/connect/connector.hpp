// Registering the app's MCP server with the agent apps on this computer:
// for each app, whether it is installed, which file holds (or would hold)
// the app's entry, whether that entry is there and current, a copyable
// snippet, and connecting or disconnecting it. Entries are recognised by
// name ("orvek", or the older "corvane"); an existing entry is rewritten
// under its own name and keeps its own agent name, and only missing or
// outdated entries are written, always through the layout-keeping editors
// and the safe replacement. The status is read afresh on every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_agent/connect/client.hpp"
#include "qarn_agent/connect/entries.hpp"
#include "qarn_agent/connect/host.hpp"
#include "qarn_agent/connect/safe_edit.hpp"
#include "qarn_core/settings/agent_profile.hpp"

namespace qarn_agent::connect {

enum class ConnectionState { Connected, NotConnected, Outdated, NeedsRestart, NotInstalled };
enum class SnippetKind { Json, Toml, Command };

std::string_view state_id(ConnectionState state);
std::string_view snippet_kind_id(SnippetKind kind);
SnippetKind snippet_kind_of(Client client);

struct ClientStatus {
  Client client = Client::ClaudeCode;
  ConnectionState state = ConnectionState::NotInstalled;
  std::string config_path;
  std::string server_name;
  std::string agent_name;
  bool can_edit = false;
  bool can_disconnect = false;
  std::optional<std::string> reason;
  std::optional<std::string> snippet;
  std::optional<std::string> note;
  bool prefer_copy = false;
};

// {"client", "name", "state", "configPath", "serverName", "agentName",
// "canEdit", "canDisconnect", "reason", "snippet", "snippetKind", "note",
// "preferCopy"}, in this order.
std::string status_json(const ClientStatus& status);
std::string statuses_json(const std::vector<ClientStatus>& statuses);

// What the connector needs of the app.
struct Setup {
  // The program agent apps start, or why it cannot be used.
  ConfigResult<std::filesystem::path> program = std::unexpected(std::string());
  std::vector<qarn_core::agent_profile::AgentProfile> agents;
  // Passed as "--data-dir" when present.
  std::optional<std::filesystem::path> data_dir;
  // cli_path of the first Claude Code profile, when it has one.
  std::optional<std::string> claude_path;
  bool restricted = false;
};

struct CliOutput {
  std::string text;
  bool success = false;
};

// Runs the Claude Code program; the sentence when it cannot be started.
class CliRunner {
 public:
  virtual ~CliRunner() = default;
  virtual ConfigResult<CliOutput> run(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
};

class SystemRunner final : public CliRunner {
 public:
  ConfigResult<CliOutput> run(const std::filesystem::path& program, const std::vector<std::string>& args) override;
};

// The running program, as agent apps must start it.
ConfigResult<std::filesystem::path> current_mcp_binary();
// The program path agent apps can start, by the rules of the system kind.
ConfigResult<std::filesystem::path> mcp_binary(const std::filesystem::path& program, Os os);
// The first Claude Code (or Codex) profile's trimmed name, else the
// client's default agent name.
std::string default_agent_name(Client client, const std::vector<qarn_core::agent_profile::AgentProfile>& profiles);
// The text quoted for a terminal of that system kind, or why it cannot be.
ConfigResult<std::string> shell_arg(std::string_view text, Os os);

// One (entry name, agent name) to write.
using NamedAgent = std::pair<std::string, std::string>;

class Connector {
 public:
  Connector(const Host& host, const Setup& setup, CliRunner& runner) : host_(host), setup_(setup), runner_(runner) {}

  std::vector<ClientStatus> list(const std::vector<Client>& marked) const;
  ClientStatus status(Client client, bool marked) const;
  ConfigResult<void> connect(Client client) const;
  ConfigResult<void> disconnect(Client client) const;

  std::vector<Read> read(Client client) const;
  std::vector<std::filesystem::path> write_targets(Client client) const;
  bool is_current(Client client, std::string_view program, const Entry& entry) const;
  std::string agent_of(Client client, const Entry* entry) const;
  std::vector<std::string> args_for(std::string_view agent_name) const;
  std::vector<NamedAgent> plan(Client client, std::string_view program, const std::vector<Entry>& entries,
                               const Entry* reference) const;
  std::vector<PlannedEntry> plan_args(const std::vector<NamedAgent>& named) const;
  std::optional<std::filesystem::path> cli_for(Client client) const;

 private:
  bool installed(Client client, const std::vector<Read>& reads) const;
  std::pair<std::optional<std::string>, std::optional<std::string>> snippet(Client client,
                                                                            const std::string& server_name,
                                                                            const std::string& agent_name) const;
  EntryPlan connect_json(Client client, std::string_view program, const Entry* reference) const;
  ConfigResult<void> connect_claude_cli(const std::filesystem::path& claude, std::string_view program) const;
  ConfigResult<void> disconnect_claude_cli(const std::filesystem::path& claude) const;

  const Host& host_;
  const Setup& setup_;
  CliRunner& runner_;
};

// All entries of the reads, in file order.
std::vector<Entry> all_entries(const std::vector<Read>& reads);
// The first "orvek" entry, else the first entry, else none.
const Entry* reference_entry(const std::vector<Entry>& entries);

}  // namespace qarn_agent::connect
