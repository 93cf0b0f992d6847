#include "qarn_mcp/tools/result.hpp"

#include <fmt/core.h>

namespace qarn_mcp::tools {

Result<> to_json(nlohmann::json value) {
  try {
    // Only the check matters; the server writes the value again, indented.
    (void)value.dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(
        ToolError(ToolError::Kind::Failed, fmt::format("The result could not be written: {}.", error.what())));
  }
  return value;
}

}  // namespace qarn_mcp::tools
