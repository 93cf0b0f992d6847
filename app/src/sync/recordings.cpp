#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> recordings_commands() { return {}; }

}  // namespace corvane::commands::sync
