#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> status_commands() { return {}; }

}  // namespace corvane::commands::sync
