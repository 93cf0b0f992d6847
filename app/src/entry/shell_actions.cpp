// The shell's small recording and window actions, used by the menu-bar
// item, the hot key and later launches.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "corvane/desktop/tray.hpp"
#include "corvane/desktop/tray_macos.hpp"
#include "corvane/detect/notify_macos.hpp"
#include "corvane/main.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/blocking.hpp"

namespace corvane {

void toggle_recording(App& app) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return;
  boost::asio::post(qarn_support::blocking_pool(), [&app, rec = shared->recorder] {
    qarn_log::catch_panic("toggle recording", [&] {
      std::optional<std::string> failure;
      switch (rec->state()) {
        case recorder::RecState::Idle: {
          auto started = rec->start_tracked(recorder::Source::unknown);
          if (started.kind == recorder::StartOutcome::Kind::Refused) failure = std::move(started.text);
          break;
        }
        case recorder::RecState::Recording:
          if (auto stopped = rec->stop(); !stopped) failure = std::move(stopped.error());
          break;
        case recorder::RecState::Stopping:
          break;
      }
      if (!failure) return;
      qarn_log::warn(kTarget, "toggle recording: {}", *failure);
      events::emit_error(app, *failure);
    });
  });
}

void show_main_window(App& app) {
  tray_macos::set_policy(app, tray_macos::Policy::Regular);
  app.show_main_window();
}

void main_window_closed(App& app) {
  tray_macos::set_policy(app, tray_macos::Policy::Accessory);
  auto shared = app.states().get<state::AppState>();
  if (shared && shared->recorder->state() != recorder::RecState::Idle)
    detect::notify_macos::post(app, tray::kProduct, kStillRecording);
}

std::filesystem::path media_folder(App& app) {
  auto shared = app.states().get<state::AppState>();
  if (!shared) return {};
  return shared->data_dir / qarn_core::paths::kMeetingsFolder;
}

}  // namespace corvane
