#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> cloud_connect_commands() { return {}; }

}  // namespace corvane::commands::sync
