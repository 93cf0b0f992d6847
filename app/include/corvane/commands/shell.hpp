// The application shell's own commands: those about the program itself
// rather than about the library or a service (the start-up warnings, the
// owner's profile name and the notification settings page).
#pragma once

#include <vector>

#include "corvane/bridge/bridge.hpp"

namespace corvane::commands::shell {

// `startup_warnings`: the warnings collected while the program started, as a
// JSON array of sentences; an error until the list is managed.
Reply startup_warnings(Call& call);

// `get_profile`: {"name"}, the first name with its first letter upper-cased,
// else "You".
Reply get_profile(Call& call);

// This module's entries for the command table: the two above and
// `open_notification_settings`.
std::vector<Command> commands();

}  // namespace corvane::commands::shell
