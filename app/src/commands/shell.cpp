// The application shell's own commands: those about the program itself rather than about the library or a service
// (the start-up warnings, the owner's profile name and the notification settings page).
#include "corvane/commands/shell.hpp"

#include <nlohmann/json.hpp>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/permissions.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/shell/warnings.hpp"
#include "corvane/views/dto.hpp"

namespace corvane::commands::shell {

Reply startup_warnings(Call& call) {
  auto list = call.state<warnings::StartupWarnings>();
  if (!list) return std::unexpected(list.error());
  return nlohmann::json(warnings::startup_warnings(**list)).dump(-1, ' ', false,
                                                                 nlohmann::json::error_handler_t::replace);
}

Reply get_profile(Call&) { return dto::to_json(dto::Profile{state::profile_name()}); }

namespace {

qarn_core::Awaitable<Reply> open_notification_settings(Call) {
  auto open = []() -> Reply {
    auto opened = permissions::open_notification_page();
    if (!opened) return std::unexpected(std::move(opened.error()));
    return json_null();
  };
  co_return co_await blocking(std::move(open));
}

}  // namespace

std::vector<Command> commands() {
  return {
      {.name = "startup_warnings", .mode = Mode::Immediate, .immediate = startup_warnings},
      {.name = "get_profile", .mode = Mode::Immediate, .immediate = get_profile},
      {.name = "open_notification_settings", .mode = Mode::Async, .async = open_notification_settings},
  };
}

}  // namespace corvane::commands::shell
