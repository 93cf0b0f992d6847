// A refused setting change: the sentence that says why.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace qarn_mcp::settings_registry {

inline std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace qarn_mcp::settings_registry
