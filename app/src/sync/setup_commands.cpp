// The set-up commands' entries, gathered from each of their parts (setup_parts.hpp) into one list.
#include <algorithm>
#include <iterator>

#include "corvane/sync/sync_setup.hpp"
#include "sync/setup_parts.hpp"

namespace corvane::commands::sync {

std::vector<Command> setup_commands() {
  std::vector<Command> out = connect_server_commands();
  std::ranges::move(add_device_commands(), std::back_inserter(out));
  std::ranges::move(invite_commands(), std::back_inserter(out));
  std::ranges::move(pairing_commands(), std::back_inserter(out));
  return out;
}

}  // namespace corvane::commands::sync
