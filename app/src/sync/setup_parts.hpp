// The command entries of each part of the set-up commands, gathered by
// `setup_commands`.
#pragma once

#include <vector>

#include "corvane/bridge/bridge.hpp"

namespace corvane::commands::sync {

std::vector<Command> connect_server_commands();
std::vector<Command> add_device_commands();
std::vector<Command> invite_commands();
std::vector<Command> pairing_commands();

}  // namespace corvane::commands::sync
