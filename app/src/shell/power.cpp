// The system-sleep watch: a recording stops before the computer sleeps, so the tracks do not run on through sleep
// and what was recorded is transcribed.
#include "corvane/shell/power.hpp"

#include <thread>

#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::power {

bool watch_suspend(App& app) {
  return app.watch_sleep(
      [&app] {
        qarn_log::info(kTarget, "system sleep: Linux is going to sleep");
        on_suspend(app);
      },
      [] { qarn_log::info(kTarget, "system sleep: Linux woke up"); });
}

void on_suspend(App& app) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return;
  // The tracks stop growing now, before the computer sleeps; finishing the
  // meeting can take longer than sleep waits, so it runs on its own thread.
  const bool was_recording =
      shared->recorder->update_live([](recorder::Active& active) { active.capture->request_stop(); }).has_value();
  if (!was_recording) return;
  qarn_log::info(kTarget, "system suspend: stopping the recording");
  std::thread([&app, rec = shared->recorder] {
    qarn_log::catch_panic("sleep stop", [&] {
      if (auto stopped = rec->stop(); !stopped) qarn_log::warn(kTarget, "stop on suspend: {}", stopped.error());
      events::emit_error(app, kStoppedForSleep);
    });
  }).detach();
}

}  // namespace corvane::power
