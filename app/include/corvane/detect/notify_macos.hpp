// The app's desktop notifications: whether they can be shown, and posting
// one. The platform layer gives the desktop's notification service (a
// notification server on the session bus) as a `Notifier`, which the back-end
// start registers as a managed state; the permission commands ask it and the
// recording ticker's stop notice posts through it. (The module keeps the name
// it has on the program's first platform.)
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_support/result.hpp"

namespace corvane::detect::notify_macos {

inline constexpr std::string_view kTarget = "corvane::detect::notify";
inline constexpr std::string_view kNotReadable = "The notification setting could not be read.";
// How long the notification service gets to say whether it is there.
inline constexpr auto kAccessLimit = std::chrono::seconds(5);

// Whether the app may show notifications. Without a per-app permission on
// the desktop, only "allowed" (a notification server answers) and
// "not_shown" (none does) occur here.
enum class NotificationAccess { Allowed, Off, NotAsked, NotShown };

// "allowed", "off", "not_asked" or "not_shown".
std::string_view to_text(NotificationAccess access);

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Blocking: asks the notification server; none when it did not answer
  // within `limit`.
  virtual std::optional<NotificationAccess> access(std::chrono::milliseconds limit) = 0;
  // Blocking: shows one notification; a failure is only logged.
  virtual void post(std::string_view title, std::string_view body) = 0;
  // What a click on a notice shown from now on does (its default action).
  virtual void on_click(std::function<void()> handler) { (void)handler; }
};

// Asks the registered notifier on the blocking pool, waiting at most 5 s.
// Without a notifier nothing can be shown. No answer in time gives the
// sentence "The notification setting could not be read.".
qarn_core::Awaitable<qarn_support::Result<NotificationAccess, std::string>> access(App& app);

// Posts one notification through the registered notifier on the blocking
// pool and returns at once; the notice is logged either way. Whether a
// notification server is there is asked once per run, by the first post:
// without one, notices only reach the log, which says so once.
void post(App& app, std::string_view title, std::string_view body);

// Called once by the back-end start: a click on a notice shows the main
// window.
void install(App& app);

}  // namespace corvane::detect::notify_macos
