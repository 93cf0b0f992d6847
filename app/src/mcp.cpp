#include "corvane/mcp.hpp"

#include <cstdio>

namespace corvane::mcp {

int main(std::span<const std::string>) {
  std::fputs("corvane mcp: the MCP server is not available in this build yet\n", stderr);
  return 1;
}

}  // namespace corvane::mcp
