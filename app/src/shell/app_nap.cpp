// The App Nap guard's thread: while a meeting records or is transcribed it holds the keep-awake activity.
#include "corvane/shell/app_nap.hpp"

#include <string>
#include <system_error>
#include <thread>

#include "corvane/shell/state.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::app_nap {

bool busy(App& app) {
  if (auto shared = app.states().get<state::AppState>()) {
    const recorder::RecState state = shared->recorder->state();
    if (state == recorder::RecState::Recording || state == recorder::RecState::Stopping) return true;
  }
  return qarn_core::pipeline::busy();
}

void Guard::check(bool busy) {
  if (busy && !holding_) {
    held_ = layer_->begin(kReason, kOptions);
    holding_ = true;
    qarn_log::info(kTarget, "App Nap: {}", kHeldOff);
  } else if (!busy && holding_) {
    held_.reset();
    holding_ = false;
    qarn_log::info(kTarget, "App Nap: {}", kAllowed);
  }
}

void run(App& app, Guard& guard, const Pause& pause) {
  do {
    guard.check(busy(app));
  } while (pause());
}

void start(App& app) {
  auto layer = app.states().get<NapLayer>();
  if (!layer) {
    qarn_log::warn(kTarget, "cannot start the App Nap watch: {}", "this desktop has no App Nap layer");
    return;
  }
  try {
    qarn_log::spawn_named(std::string(kThread), [&app, layer] {
      Guard guard(layer);
      run(app, guard, [] {
        std::this_thread::sleep_for(kCheckEvery);
        return true;
      });
    }).detach();
  } catch (const std::system_error& e) {
    qarn_log::warn(kTarget, "cannot start the App Nap watch: {}", e.what());
  }
}

}  // namespace corvane::app_nap
