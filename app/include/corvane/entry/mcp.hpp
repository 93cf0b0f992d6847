// `corvane mcp`: the headless MCP server mode. It never creates a window, so
// program entry runs it before anything of the desktop is set up.
#pragma once

#include <span>
#include <string>

namespace corvane::mcp {

// Serves one agent over standard input and output with the arguments after
// "mcp" and gives the exit code.
int main(std::span<const std::string> args);

}  // namespace corvane::mcp
