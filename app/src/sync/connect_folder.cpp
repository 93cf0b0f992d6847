#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> folder_connect_commands() { return {}; }

}  // namespace corvane::commands::sync
