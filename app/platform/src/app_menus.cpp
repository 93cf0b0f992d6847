// The application menus on this desktop: of the menu bar's items only quit
// has a counterpart, Ctrl+Q on the program's windows (the application's
// "quit" action). The end of the event loop is the application's "shutdown"
// signal. There is no Dock icon, so the activation policy changes nothing
// and says so once.
#include <gtk/gtk.h>

#include <functional>
#include <mutex>

#include "desktop_layer_parts.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kTarget = "corvane::platform::menus";
constexpr const char* kQuitAction = "quit";
constexpr const char* kQuitAccel = "<Primary>q";
// The window layer's main window is the application's first window.
constexpr guint kMainWindowId = 1;

GtkApplication* running_application() {
  GApplication* application = g_application_get_default();
  return application && GTK_IS_APPLICATION(application) ? GTK_APPLICATION(application) : nullptr;
}

// Called from a GLib signal with the handler as its data.
void run_handler(std::string_view name, gpointer handler) {
  qarn_log::catch_panic(name, [&] { (*static_cast<std::function<void()>*>(handler))(); });
}

void delete_handler(gpointer handler, GClosure*) { delete static_cast<std::function<void()>*>(handler); }

class GtkAppMenus final : public tray_macos::MenuLayer {
 public:
  qarn_support::Result<void, std::string> set_menus(std::function<void()> quit) override {
    GtkApplication* application = running_application();
    if (application == nullptr) return std::unexpected(std::string("no application is running"));
    GSimpleAction* action = g_simple_action_new(kQuitAction, nullptr);
    g_signal_connect_data(
        action, "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer handler) { run_handler("quit item", handler); }),
        new std::function<void()>(std::move(quit)), delete_handler, GConnectFlags{});
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
    g_object_unref(action);
    const gchar* accels[] = {kQuitAccel, nullptr};
    gtk_application_set_accels_for_action(application, "app.quit", accels);
    return {};
  }

  qarn_support::Result<void, std::string> on_exit(std::function<void()> exited) override {
    GtkApplication* application = running_application();
    if (application == nullptr) return std::unexpected(std::string("no application is running"));
    g_signal_connect_data(application, "shutdown",
                          G_CALLBACK(+[](GApplication*, gpointer handler) { run_handler("exit", handler); }),
                          new std::function<void()>(std::move(exited)), delete_handler, GConnectFlags{});
    return {};
  }

  qarn_support::Result<void, std::string> set_policy(tray_macos::Policy) override {
    std::call_once(said_, [] { qarn_log::info(kTarget, "activation policy: Linux has no Dock icon to show or hide"); });
    return {};
  }

  std::optional<bool> main_window_visible() override {
    GtkApplication* application = running_application();
    if (application == nullptr) return std::nullopt;
    GtkWindow* main = gtk_application_get_window_by_id(application, kMainWindowId);
    if (main == nullptr) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(main)) != FALSE;
  }

 private:
  std::once_flag said_;
};

}  // namespace

std::shared_ptr<tray_macos::MenuLayer> gtk_app_menus() { return std::make_shared<GtkAppMenus>(); }

}  // namespace corvane::platform
