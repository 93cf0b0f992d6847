#include "corvane/detect/notify_macos.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "corvane/commands/blocking.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::detect::notify_macos {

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
  auto answered = co_await commands::blocking(std::move(ask));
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
  qarn_log::info(kTarget, "notification: {}: {}", title, body);
  // Showing waits for the notification server, which must not hold up the
  // caller (the recording ticker among them).
  boost::asio::post(qarn_support::blocking_pool(),
                    [notifier, title = std::string(title), body = std::string(body)] {
                      qarn_log::catch_panic("notification", [&] { notifier->post(title, body); });
                    });
}

}  // namespace corvane::detect::notify_macos
