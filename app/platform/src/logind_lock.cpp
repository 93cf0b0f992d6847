#include "corvane/platform/logind_lock.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace corvane::platform {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
// A locked screen noticed a few seconds late costs little; a hung bus must
// not stall listening.
constexpr int kCallTimeoutMs = 2000;

struct Unref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
  void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};
using Variant = std::unique_ptr<GVariant, Unref>;
using Connection = std::unique_ptr<GDBusConnection, Unref>;

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

qarn_support::Result<Variant, std::string> call(GDBusConnection* bus, const char* path, const char* interface,
                                                const char* method, GVariant* arguments, const GVariantType* reply) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(bus, kLogind, path, interface, method, arguments, reply,
                                                 G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (answer == nullptr) return std::unexpected(take_message(error));
  return Variant(answer);
}

// One property's value, unwrapped from its variant.
qarn_support::Result<Variant, std::string> property(GDBusConnection* bus, const char* path, const char* interface,
                                                    const char* name) {
  auto answer = call(bus, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name),
                     G_VARIANT_TYPE("(v)"));
  if (!answer) return std::unexpected(answer.error());
  GVariant* value = nullptr;
  g_variant_get(answer->get(), "(v)", &value);
  return Variant(value);
}

bool session_active(GDBusConnection* bus, const char* path) {
  auto active = property(bus, path, kSession, "Active");
  return active && g_variant_is_of_type(active->get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(active->get()) != FALSE;
}

// The session this program runs in when logind knows it, else the user's
// active session, else the user's first.
qarn_support::Result<std::string, std::string> user_session(GDBusConnection* bus) {
  if (const char* id = std::getenv("XDG_SESSION_ID"); id != nullptr && *id != '\0') {
    if (auto own = call(bus, kManagerPath, kManager, "GetSession", g_variant_new("(s)", id), G_VARIANT_TYPE("(o)"))) {
      const gchar* path = nullptr;
      g_variant_get(own->get(), "(&o)", &path);
      return std::string(path);
    }
  }
  auto sessions = call(bus, kManagerPath, kManager, "ListSessions", nullptr, G_VARIANT_TYPE("(a(susso))"));
  if (!sessions) return std::unexpected(sessions.error());
  Variant list(g_variant_get_child_value(sessions->get(), 0));
  std::optional<std::string> first;
  for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
    Variant entry(g_variant_get_child_value(list.get(), i));
    guint32 uid = 0;
    const gchar* path = nullptr;
    g_variant_get(entry.get(), "(&su&s&s&o)", nullptr, &uid, nullptr, nullptr, &path);
    if (uid != static_cast<guint32>(::getuid())) continue;
    if (session_active(bus, path)) return std::string(path);
    if (!first) first = path;
  }
  if (!first) return std::unexpected(std::string("the user has no login session"));
  return *first;
}

class LogindScreenLock final : public detect::ScreenLock {
 public:
  qarn_support::Result<bool, std::string> locked() override {
    GError* error = nullptr;
    Connection bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
    if (!bus) return std::unexpected("no system bus: " + take_message(error));
    // The shared system bus connection must not end the program when the
    // bus goes away.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    auto session = user_session(bus.get());
    if (!session) return std::unexpected(session.error());
    auto hint = property(bus.get(), session->c_str(), kSession, "LockedHint");
    if (!hint) return std::unexpected(hint.error());
    if (!g_variant_is_of_type(hint->get(), G_VARIANT_TYPE_BOOLEAN))
      return std::unexpected(std::string("LockedHint is not a boolean"));
    return g_variant_get_boolean(hint->get()) != FALSE;
  }
};

}  // namespace

std::shared_ptr<detect::ScreenLock> logind_screen_lock() { return std::make_shared<LogindScreenLock>(); }

}  // namespace corvane::platform
