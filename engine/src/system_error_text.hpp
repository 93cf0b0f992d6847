// The system's own sentence for an errno value, for error texts.
#pragma once

#include <string>
#include <system_error>

namespace corvane_engine {

inline std::string system_error(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace corvane_engine
