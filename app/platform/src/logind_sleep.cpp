#include "logind_sleep.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kTarget = "corvane::power";
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr int kCallTimeoutMs = 5000;

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

struct LogindSleepWatch::Bus {
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  ~Bus() {
    if (connection == nullptr) return;
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_object_unref(connection);
  }
};

qarn_support::Result<std::unique_ptr<LogindSleepWatch>, std::string> LogindSleepWatch::start(std::function<void()> will_sleep,
                                                                                     std::function<void()> woke) {
  std::unique_ptr<LogindSleepWatch> watch(new LogindSleepWatch());
  watch->will_sleep_ = std::move(will_sleep);
  watch->woke_ = std::move(woke);
  watch->bus_ = std::make_unique<Bus>();
  GError* error = nullptr;
  watch->bus_->connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (watch->bus_->connection == nullptr) return std::unexpected("no system bus: " + take_message(error));
  // Taking the inhibitor first also proves that logind answers.
  if (auto taken = watch->take_inhibitor(); !taken) return std::unexpected(taken.error());
  watch->bus_->subscription = g_dbus_connection_signal_subscribe(
      watch->bus_->connection, kLogind, kManager, "PrepareForSleep", kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
        gboolean sleeping = FALSE;
        g_variant_get(parameters, "(b)", &sleeping);
        static_cast<LogindSleepWatch*>(self)->on_prepare_for_sleep(sleeping != FALSE);
      },
      watch.get(), nullptr);
  return watch;
}

LogindSleepWatch::~LogindSleepWatch() {
  bus_.reset();
  release_inhibitor();
}

qarn_support::Result<void, std::string> LogindSleepWatch::take_inhibitor() {
  if (inhibitor_ >= 0) return {};
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus_->connection, kLogind, kManagerPath, kManager, "Inhibit",
      g_variant_new("(ssss)", "sleep", "Orvek", "A recording is stopped before the computer sleeps.", "delay"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error);
  if (reply == nullptr) return std::unexpected("logind refused the sleep inhibitor: " + take_message(error));
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds != nullptr) g_object_unref(fds);
  if (fd < 0) return std::unexpected("logind sent no inhibitor: " + take_message(error));
  inhibitor_ = fd;
  return {};
}

void LogindSleepWatch::release_inhibitor() {
  if (inhibitor_ < 0) return;
  ::close(inhibitor_);
  inhibitor_ = -1;
}

void LogindSleepWatch::on_prepare_for_sleep(bool sleeping) {
  if (sleeping) {
    qarn_log::catch_panic("sleep watch", [&] { will_sleep_(); });
    // The capture was asked to stop; the computer may sleep now.
    release_inhibitor();
    return;
  }
  if (auto taken = take_inhibitor(); !taken) qarn_log::warn(kTarget, "system sleep: {}", taken.error());
  qarn_log::catch_panic("sleep watch", [&] { woke_(); });
}

}  // namespace corvane::platform
