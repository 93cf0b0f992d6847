// Notifications over the session bus. Whether a server is there is asked with
// a plain GDBus call, which takes a time limit (libnotify's own query waits
// the bus's default 25 s); posting goes through libnotify.
#include "corvane/platform/notifications.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "qarn_log/log.hpp"

namespace corvane::platform {
namespace {

using detect::notify_macos::NotificationAccess;

constexpr std::string_view kTarget = "corvane::platform::notifications";
constexpr const char* kAppName = "Orvek";
constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

bool timed_out(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

class DesktopNotifier final : public detect::notify_macos::Notifier {
 public:
  std::optional<NotificationAccess> access(std::chrono::milliseconds limit) override {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      qarn_log::info(kTarget, "notifications: no session bus: {}", error ? error->message : "");
      if (error) g_error_free(error);
      return NotificationAccess::NotShown;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kServer, kServerPath, kServer, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(limit.count()), nullptr, &error);
    g_object_unref(bus);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return NotificationAccess::Allowed;
    }
    const bool late = timed_out(error);
    if (!late) qarn_log::info(kTarget, "notifications: no notification server: {}", error->message);
    g_error_free(error);
    if (late) return std::nullopt;
    return NotificationAccess::NotShown;
  }

  void post(std::string_view title, std::string_view body) override {
    // libnotify keeps process-wide state behind its initialisation.
    std::lock_guard lock(mutex_);
    if (!notify_is_initted() && !notify_init(kAppName)) {
      qarn_log::warn(kTarget, "notification not shown ({} could not start libnotify): {}: {}", kAppName, title, body);
      return;
    }
    const std::string title_text(title);
    const std::string body_text(body);
    NotifyNotification* notice = notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr);
    // A click is the notice's default action; the main loop hears it, so the
    // notice lives until the server closes it.
    notify_notification_add_action(notice, "default", "Open", on_action, new Click{click_}, delete_click);
    g_signal_connect(notice, "closed", G_CALLBACK(on_closed), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(notice, &error)) {
      qarn_log::warn(kTarget, "notification not shown ({}): {}: {}", error ? error->message : "no server", title,
                     body);
      if (error) g_error_free(error);
      g_object_unref(notice);
    }
  }

  void on_click(std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    click_ = std::make_shared<std::function<void()>>(std::move(handler));
  }

 private:
  // The click handler in force when the notice was shown.
  struct Click {
    std::shared_ptr<std::function<void()>> handler;
  };

  static void on_action(NotifyNotification*, char*, gpointer data) {
    const auto* click = static_cast<Click*>(data);
    if (click->handler && *click->handler) (*click->handler)();
  }
  static void delete_click(gpointer data) { delete static_cast<Click*>(data); }
  static void on_closed(NotifyNotification* notice, gpointer) { g_object_unref(notice); }

  std::mutex mutex_;
  std::shared_ptr<std::function<void()>> click_;
};

}  // namespace

std::shared_ptr<detect::notify_macos::Notifier> desktop_notifier() { return std::make_shared<DesktopNotifier>(); }

}  // namespace corvane::platform
