// How the command table is put together. Each command module returns its own
// entries (`recording::commands()`, `breaker::commands()`, ...); the table
// takes them and fills every other name the page may call with a placeholder
// that answers kNotAvailable. A new command therefore lives only in its
// module: its entry takes the place of the placeholder of the same name.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"

namespace corvane::commands {

// One name the page may call and the mode the page expects it to run in.
struct PageCommand {
  std::string_view name;
  Mode mode = Mode::Async;
};

// All of them, grouped by area.
std::span<const PageCommand> page_commands();

// The modules' entries, then a placeholder for each page command that none of
// them answers. Entries are kept as given, duplicates included, so a name
// answered twice shows in the table rather than being dropped quietly.
std::vector<Command> gather(std::vector<Command> built);

// The program's command table, every name the page may call: each command
// module's entries, and a placeholder for the names not answered yet.
std::vector<Command> command_table();

}  // namespace corvane::commands
