#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> selection_commands() { return {}; }

}  // namespace corvane::commands::sync
