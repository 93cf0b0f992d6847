// The command entries of each part of the sync page's commands, gathered by
// `control_commands`.
#pragma once

#include <vector>

#include "corvane/bridge/bridge.hpp"

namespace corvane::commands::sync {

std::vector<Command> status_commands();
std::vector<Command> overview_commands();
std::vector<Command> device_commands();
std::vector<Command> recordings_commands();
std::vector<Command> selection_commands();
std::vector<Command> folder_connect_commands();
std::vector<Command> cloud_connect_commands();
std::vector<Command> use_recovery_code_commands();
std::vector<Command> recovery_code_commands();
std::vector<Command> disconnect_commands();

}  // namespace corvane::commands::sync
