// The ticker's notice hooks bound to the window and desktop notifications.
#include "corvane/entry/notice_hooks.hpp"

#include "corvane/detect/notify_macos.hpp"

namespace corvane {

NoticeHooks desktop_notice_hooks(App& app) {
  return NoticeHooks{.main_window_in_view = [&app] { return app.main_window_in_view(); },
                     .notify = [&app](std::string_view title, std::string_view body) {
                       detect::notify_macos::post(app, title, body);
                     }};
}

}  // namespace corvane
