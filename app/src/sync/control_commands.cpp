// The sync page's command entries, gathered from each of its parts (control_parts.hpp) into one list.
#include <algorithm>
#include <iterator>

#include "corvane/sync/sync_control.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> control_commands() {
  std::vector<Command> out;
  for (auto part : {status_commands, overview_commands, device_commands, recordings_commands, selection_commands,
                    folder_connect_commands, cloud_connect_commands, use_recovery_code_commands,
                    recovery_code_commands, disconnect_commands})
    std::ranges::move(part(), std::back_inserter(out));
  return out;
}

}  // namespace corvane::commands::sync
