#include "corvane/commands/shell.hpp"

#include <nlohmann/json.hpp>

#include "corvane/warnings.hpp"

namespace corvane::commands::shell {

Reply startup_warnings(Call& call) {
  auto list = call.state<warnings::StartupWarnings>();
  if (!list) return std::unexpected(list.error());
  return nlohmann::json(warnings::startup_warnings(**list)).dump(-1, ' ', false,
                                                                 nlohmann::json::error_handler_t::replace);
}

std::vector<Command> commands() {
  return {
      {.name = "startup_warnings", .mode = Mode::Immediate, .immediate = startup_warnings},
  };
}

}  // namespace corvane::commands::shell
