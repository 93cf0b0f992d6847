// The end of the program's life: quit and the ordered shut-down.
#include <thread>

#include "corvane/commands/brain_folder.hpp"
#include "corvane/commands/enroll.hpp"
#include "corvane/commands/executor_handle.hpp"
#include "corvane/detect/always_on.hpp"
#include "corvane/main.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/sync/sync_service.hpp"
#include "qarn_dictation/deliver.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane {

// What the pages still hold (an answer kept back for its Undo) goes to
// the library first, while the services that take it still run.
void quit(App& app) {
  app.settle_pages(kPagesSettleLimit, [&app] {
    try {
      std::thread([&app] {
        qarn_log::catch_panic("quit", [&] { shut_down(app); });
        app.exit(0);
      }).detach();
    } catch (const std::system_error&) {
      qarn_log::error(kTarget, "failed to spawn thread");
      std::abort();
    }
  });
}

void shut_down(App& app) {
  // The user's clipboard comes back before anything else stops.
  qarn_dictation::deliver::flush_restore();
  if (!detect::always_on::shutdown(app, detect::always_on::kQuitWait))
    qarn_log::warn(kTarget, "quit: always-on did not close its conversation in time");
  commands::agents::stop_executor(app);
  commands::brain::stop_folder(app);
  sync_service::stop(app);
  // A reading being saved gets a little time to finish; a recording one ends
  // at once.
  if (auto enrolment = app.states().get<commands::enroll::EnrollState>())
    (void)enrolment->shutdown(commands::enroll::kQuitWait);
  if (auto shared = app.states().get<state::AppState>()) {
    // A recorder that is idle or already stopping answers without stopping
    // anything, so a second shut-down only waits for the first one's stop.
    if (auto stopped = shared->recorder->stop(); !stopped)
      qarn_log::warn(kTarget, "stop on quit: {}", stopped.error());
    if (!shared->recorder->wait_idle(kStopInFlightLimit))
      qarn_log::warn(kTarget, "quit: the stop in flight did not finish in time");
  }
}

}  // namespace corvane
