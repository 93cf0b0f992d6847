#include "corvane/tray_macos.hpp"

#include <atomic>
#include <memory>

#include "corvane/main.hpp"
#include "qarn_log/log.hpp"

namespace corvane::tray_macos {

qarn_support::Result<void, std::string> setup(App& app) {
  quit_on_sigterm(app);
  return {};
}

void quit_on_sigterm(App& app) {
  auto quitting = std::make_shared<std::atomic<bool>>(false);
  auto subscribed = app.on_sigterm([&app, quitting] {
    if (quitting->exchange(true)) {
      qarn_log::info(kTarget, "SIGTERM again: already quitting");
      return;
    }
    qarn_log::info(kTarget, "SIGTERM: quitting the normal way");
    app.run_on_main_thread([&app] { quit(app); });
  });
  if (!subscribed)
    qarn_log::warn(kTarget, "no SIGTERM handler, so kill ends the app at once: {}", subscribed.error());
}

}  // namespace corvane::tray_macos
