// The application shell's own commands: those about the program itself
// rather than about the library or a service (so far the start-up warnings).
#pragma once

#include <vector>

#include "corvane/commands/bridge.hpp"

namespace corvane::commands::shell {

// `startup_warnings`: the warnings collected while the program started, as a
// JSON array of sentences; an error until the list is managed.
Reply startup_warnings(Call& call);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::shell
