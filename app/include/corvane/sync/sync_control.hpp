// The commands of the sync settings page: status and overview, the group's
// devices, recordings on this device, the selection and sync now,
// connecting through a sync folder or the account, recovery codes and
// leaving sync.
#pragma once

#include <vector>

#include "corvane/bridge/bridge.hpp"

namespace corvane::commands::sync {

// The command table entries of this module.
std::vector<Command> control_commands();

}  // namespace corvane::commands::sync
