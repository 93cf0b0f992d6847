#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> disconnect_commands() { return {}; }

}  // namespace corvane::commands::sync
