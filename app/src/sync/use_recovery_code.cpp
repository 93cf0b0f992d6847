#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> use_recovery_code_commands() { return {}; }

}  // namespace corvane::commands::sync
