// The models page's commands as the page calls them: the arguments read,
// the routine run, the view answered as JSON.
#include "corvane/commands/models.hpp"

#include <fmt/format.h>

#include "corvane/shell/state.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::models {
namespace {

Reply view_reply(const Answered<ModelsOverview>& overview) {
  if (!overview) return std::unexpected(overview.error());
  auto json = qarn_core::models::overview::to_json(*overview);
  if (!json) {
    qarn_log::error(kTarget, "the models view does not write as JSON: {}", json.error().message());
    return std::unexpected(std::string(kSomethingWentWrong));
  }
  return std::move(*json);
}

qarn_core::Awaitable<Reply> models_overview_command(Call call) {
  auto state = call.state<state::AppState>();
  if (!state) co_return std::unexpected(std::move(state.error()));
  auto overview = co_await overview_now(**state);
  co_return view_reply(overview);
}

qarn_core::Awaitable<Reply> models_choose_command(Call call) {
  auto state = call.state<state::AppState>();
  if (!state) co_return std::unexpected(std::move(state.error()));
  auto task_json = call.json_arg("task");
  if (!task_json) co_return std::unexpected(std::move(task_json.error()));
  auto task = qarn_core::models::catalog::task_from_json(*task_json);
  if (!task)  // refused as the bridge refuses an argument of the wrong type
    co_return std::unexpected(
        fmt::format("invalid args `task` for command `{}`: {}", call.command(), task.error().message()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto overview = co_await models_choose(call.app(), std::move(*state), *task, std::move(*id));
  co_return view_reply(overview);
}

// `models_download` and `models_remove`: the model id is their one argument.
using ByIdRoutine = qarn_core::Awaitable<Answered<ModelsOverview>> (*)(App&, std::shared_ptr<state::AppState>,
                                                                        std::string);

qarn_core::Awaitable<Reply> run_by_id(Call call, ByIdRoutine routine) {
  auto state = call.state<state::AppState>();
  if (!state) co_return std::unexpected(std::move(state.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto overview = co_await routine(call.app(), std::move(*state), std::move(*id));
  co_return view_reply(overview);
}

qarn_core::Awaitable<Reply> models_download_command(Call call) { return run_by_id(std::move(call), models_download); }
qarn_core::Awaitable<Reply> models_remove_command(Call call) { return run_by_id(std::move(call), models_remove); }

}  // namespace

std::vector<Command> commands() {
  return {
      {.name = "models_overview", .mode = Mode::Async, .async = models_overview_command},
      {.name = "models_choose", .mode = Mode::Async, .async = models_choose_command},
      {.name = "models_download", .mode = Mode::Async, .async = models_download_command},
      {.name = "models_remove", .mode = Mode::Async, .async = models_remove_command},
  };
}

}  // namespace corvane::commands::models
