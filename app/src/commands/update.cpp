// The Updates settings' commands: the updater's status, Check now and Install now.
#include "corvane/commands/update.hpp"

#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/updater/service.hpp"

namespace corvane::commands::update {

Reply update_status(Call& call) {
  if (auto updater = call.app().states().get<updater::Updater>()) return updater->view().to_json();
  return updater::UpdateStatusView::starting().to_json();
}

qarn_core::Awaitable<Reply> check_for_update(Call call) {
  auto updater = call.app().states().get<updater::Updater>();
  if (!updater) co_return std::unexpected(backend_start::service_missing(call.app(), updater::kStillStarting));
  auto work = [updater]() -> Reply {
    updater->check(true);
    return updater->view().to_json();
  };
  co_return co_await blocking(std::move(work));
}

qarn_core::Awaitable<Reply> install_update_now(Call call) {
  auto updater = call.app().states().get<updater::Updater>();
  if (!updater) co_return std::unexpected(backend_start::service_missing(call.app(), updater::kStillStarting));
  if (!updater->ask_to_install()) co_return std::unexpected(std::string(updater::kNothingReady));
  auto work = [updater]() -> Reply {
    updater->try_install();
    return updater->view().to_json();
  };
  co_return co_await blocking(std::move(work));
}

std::vector<Command> commands() {
  return {
      {.name = "update_status", .mode = Mode::Immediate, .immediate = update_status},
      {.name = "check_for_update", .mode = Mode::Async, .async = check_for_update},
      {.name = "install_update_now", .mode = Mode::Async, .async = install_update_now},
  };
}

}  // namespace corvane::commands::update
