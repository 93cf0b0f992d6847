#include "qarn_agent/connect/client.hpp"

namespace qarn_agent::connect {
namespace {

struct ClientRow {
  Client client;
  std::string_view id;
  std::string_view name;
  std::string_view agent;
};

constexpr std::array<ClientRow, 6> kClientRows = {{
    {Client::ClaudeCode, "claude_code", "Claude Code", "Claude Code"},
    {Client::ClaudeDesktop, "claude_desktop", "Claude Desktop", "Claude Desktop"},
    {Client::Codex, "codex", "Codex", "Codex"},
    {Client::Cursor, "cursor", "Cursor", "Cursor"},
    {Client::VsCode, "vscode", "VS Code", "VS Code"},
    {Client::Windsurf, "windsurf", "Devin Desktop (Windsurf)", "Devin Desktop"},
}};

const ClientRow& row_of(Client client) { return kClientRows[static_cast<std::size_t>(client)]; }

}  // namespace

std::string_view client_id(Client client) { return row_of(client).id; }
std::string_view client_name(Client client) { return row_of(client).name; }
std::string_view default_agent_name(Client client) { return row_of(client).agent; }

std::optional<Client> client_from_id(std::string_view id) {
  for (const auto& row : kClientRows) {
    if (row.id == id) return row.client;
  }
  return std::nullopt;
}

std::string_view container_key(Client client) { return client == Client::VsCode ? "servers" : "mcpServers"; }

bool wants_stdio_type(Client client) { return client == Client::ClaudeCode || client == Client::VsCode; }

}  // namespace qarn_agent::connect
