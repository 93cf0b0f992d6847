// `corvane mcp`: the headless MCP server mode. It never creates a window, so
// program entry runs it before anything of the desktop is set up.
#pragma once

#include <span>
#include <string>

namespace corvane::mcp {

// Runs the server with the arguments after "mcp" and gives the exit code.
// The server itself is not part of this build yet: it says so and ends with 1.
int main(std::span<const std::string> args);

}  // namespace corvane::mcp
