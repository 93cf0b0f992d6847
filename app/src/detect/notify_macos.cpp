// The app's desktop notifications: whether they can be shown, and posting one.
#include "corvane/detect/notify_macos.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <mutex>

#include "corvane/bridge/blocking.hpp"
#include "corvane/main.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::detect::notify_macos {

namespace bridge = ::corvane::commands;

namespace {

// Whether notices can be shown, asked of the notifier by the first post;
// none before, or when the server did not answer in time.
struct Availability {
  std::once_flag asked;
  std::optional<NotificationAccess> access;
};

Availability& availability() {
  static Availability once;
  return once;
}

bool can_show(Notifier& notifier) {
  auto& known = availability();
  std::call_once(known.asked, [&] {
    known.access = notifier.access(kAccessLimit);
    if (known.access == NotificationAccess::NotShown)
      qarn_log::info(kTarget, "notifications: no notification server, so notices only reach the log");
  });
  return known.access != NotificationAccess::NotShown;
}

}  // namespace

std::string_view to_text(NotificationAccess access) {
  switch (access) {
    case NotificationAccess::Allowed: return "allowed";
    case NotificationAccess::Off: return "off";
    case NotificationAccess::NotAsked: return "not_asked";
    case NotificationAccess::NotShown: return "not_shown";
  }
  return "off";
}

qarn_core::Awaitable<qarn_support::Result<NotificationAccess, std::string>> access(App& app) {
  auto notifier = app.states().get<Notifier>();
  if (!notifier) co_return NotificationAccess::NotShown;
  auto ask = [notifier]() -> qarn_support::Result<std::optional<NotificationAccess>, std::string> {
    return notifier->access(kAccessLimit);
  };
  auto answered = co_await bridge::blocking(std::move(ask));
  if (!answered) co_return std::unexpected(std::move(answered.error()));
  if (!*answered) {
    qarn_log::warn(kTarget, "notifications: Linux did not say what the permission is");
    co_return std::unexpected(std::string(kNotReadable));
  }
  co_return **answered;
}

void post(App& app, std::string_view title, std::string_view body) {
  auto notifier = app.states().get<Notifier>();
  if (!notifier) {
    qarn_log::info(kTarget, "notification not shown (no notification service): {}: {}", title, body);
    return;
  }
  // Asking and showing wait for the notification server, which must not
  // hold up the caller (the recording ticker among them).
  boost::asio::post(qarn_support::blocking_pool(),
                    [notifier, title = std::string(title), body = std::string(body)] {
                      qarn_log::catch_panic("notification", [&] {
                        if (!can_show(*notifier)) {
                          qarn_log::info(kTarget, "{}", body);
                          return;
                        }
                        qarn_log::info(kTarget, "notifications: notice: {}", body);
                        notifier->post(title, body);
                      });
                    });
}

void install(App& app) {
  auto notifier = app.states().get<Notifier>();
  if (!notifier) return;
  notifier->on_click([&app] { app.run_on_main_thread([&app] { show_main_window(app); }); });
  qarn_log::info(kTarget, "notifications: a click shows the window");
}

}  // namespace corvane::detect::notify_macos
