// Whether the focused element of a program is a password field, asked over
// the accessibility bus (AT-SPI). libatspi is not safe across threads and
// shares its bus connection with GTK's own accessibility bridge, so it is
// used on the main thread only. The program is found among the bus's
// applications by its process id, and its focused element with one
// Collection query instead of a walk of its whole tree. Every call has the
// same short time-out; a failure or a program without accessibility says no.
#include <atspi/atspi.h>

#include <chrono>

#include "atspi_focus.hpp"

namespace corvane::platform {
namespace {

constexpr int kCallLimitMs = 150;

bool connected() {
  // 0 the first time, 1 when GTK's bridge or an earlier call connected.
  static const bool ready = atspi_init() <= 1;
  return ready;
}

bool is_password(AtspiAccessible* element) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(element, &error);
  g_clear_error(&error);
  return role == ATSPI_ROLE_PASSWORD_TEXT;
}

bool focused_is_password(AtspiAccessible* application) {
  AtspiCollection* collection = atspi_accessible_get_collection_iface(application);
  if (collection == nullptr) return false;
  AtspiStateSet* focused = atspi_state_set_new(nullptr);
  atspi_state_set_add(focused, ATSPI_STATE_FOCUSED);
  AtspiMatchRule* rule = atspi_match_rule_new(focused, ATSPI_Collection_MATCH_ALL, nullptr,
                                              ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                              nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
  GError* error = nullptr;
  GArray* matches =
      atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
  g_clear_error(&error);
  bool password = false;
  if (matches != nullptr) {
    for (guint i = 0; i < matches->len; ++i) {
      AtspiAccessible* element = g_array_index(matches, AtspiAccessible*, i);
      password = password || is_password(element);
      g_object_unref(element);
    }
    g_array_free(matches, TRUE);
  }
  g_object_unref(rule);
  g_object_unref(focused);
  g_object_unref(collection);
  return password;
}

}  // namespace

bool focused_password_field(long pid) {
  if (!connected()) return false;
  atspi_set_timeout(kCallLimitMs, kCallLimitMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallLimitMs);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return false;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop, &error);
  g_clear_error(&error);
  bool password = false;
  for (gint i = 0; i < count && std::chrono::steady_clock::now() < deadline; ++i) {
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
    g_clear_error(&error);
    if (application == nullptr) continue;
    const guint application_pid = atspi_accessible_get_process_id(application, &error);
    g_clear_error(&error);
    const bool focused_program = static_cast<long>(application_pid) == pid;
    if (focused_program) password = focused_is_password(application);
    g_object_unref(application);
    if (focused_program) break;
  }
  g_object_unref(desktop);
  return password;
}

}  // namespace corvane::platform
