// The agent applications the app registers its MCP server with, in the
// fixed order the front end lists them, and what differs between them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qarn_agent::connect {

enum class Client { ClaudeCode, ClaudeDesktop, Codex, Cursor, VsCode, Windsurf };

inline constexpr std::array<Client, 6> kAllClients = {Client::ClaudeCode, Client::ClaudeDesktop, Client::Codex,
                                                      Client::Cursor,     Client::VsCode,        Client::Windsurf};

// "claude_code", "claude_desktop", "codex", "cursor", "vscode", "windsurf".
std::string_view client_id(Client client);
// The id as written, exactly; none for anything else.
std::optional<Client> client_from_id(std::string_view id);
// The name shown to the person ("Devin Desktop (Windsurf)" for Windsurf).
std::string_view client_name(Client client);
// The agent name a new entry passes to the server ("Devin Desktop" for
// Windsurf).
std::string_view default_agent_name(Client client);
// The JSON member holding the servers: "servers" for VS Code, else
// "mcpServers". Codex keeps its servers in TOML.
std::string_view container_key(Client client);
// Claude Code and VS Code want "type": "stdio" in each entry.
bool wants_stdio_type(Client client);

}  // namespace qarn_agent::connect
