// `corvane mcp`: the headless MCP server mode.
#include "corvane/entry/mcp.hpp"

#include "corvane/main.hpp"
#include "corvane/sync/mcp_lease.hpp"
#include "qarn_mcp/cli.hpp"
#include "qarn_mcp/server/server.hpp"

namespace corvane::mcp {

// The server announces itself as this program.
static_assert(qarn_mcp::server::kServerName == "corvane" && qarn_mcp::server::kServerVersion == kVersion);

int main(std::span<const std::string> args) { return qarn_mcp::cli::main_with(args, with_relay_lease); }

}  // namespace corvane::mcp
