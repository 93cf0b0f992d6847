// `corvane mcp`: the headless MCP server mode. It never creates a window, so
// program entry runs it before anything of the desktop is set up.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace qarn_mcp::store {
class CoreStore;
}  // namespace qarn_mcp::store

namespace corvane::mcp {

// Serves one agent over standard input and output with the arguments after
// "mcp" and gives the exit code.
int main(std::span<const std::string> args);

// Fits the opened store with the hand-off job lease that the data folder's
// sync configuration calls for. Never fails.
qarn_mcp::store::CoreStore with_relay_lease(qarn_mcp::store::CoreStore store, const std::filesystem::path& data_dir);

}  // namespace corvane::mcp
