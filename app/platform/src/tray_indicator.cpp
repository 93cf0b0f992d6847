// The menu-bar item as an application indicator (libayatana-appindicator):
// panels that host StatusNotifierItems show its icon, label and menu; others
// fall back to the X tray. The icon is written once as a PNG into the
// program's runtime folder, since an indicator names its icon by file.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <string>

#include "desktop_layer_parts.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kTarget = "corvane::platform::tray";
constexpr const char* kIconName = "orvek-tray";
// The label's widest text, so the panel keeps its room steady.
constexpr const char* kLabelGuide = "Recording";

// Writes the icon as "<runtime dir>/com.tallowby.corvane/orvek-tray.png" and
// gives its folder.
qarn_support::Result<std::string, std::string> write_icon(const std::vector<std::uint8_t>& rgba) {
  gchar* folder = g_build_filename(g_get_user_runtime_dir(), "com.tallowby.corvane", nullptr);
  std::string dir = folder;
  g_free(folder);
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return std::unexpected("cannot make the icon folder " + dir + ": " + g_strerror(errno));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, tray::kIconSide,
                                               tray::kIconSide, tray::kIconSide * 4, nullptr, nullptr);
  const std::string file = dir + "/" + kIconName + ".png";
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("cannot write the icon " + file + ": " + why);
  }
  return dir;
}

// What a menu item's activation needs: its id and the item's handler, which
// lives as long as the menu.
struct Activation {
  std::string id;
  std::shared_ptr<std::function<void(std::string_view)>> on_menu;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  qarn_log::catch_panic("tray menu", [&] { (*activation->on_menu)(activation->id); });
}

class IndicatorIcon final : public tray::TrayIcon {
 public:
  IndicatorIcon(App& app, AppIndicator* indicator, std::map<std::string, GtkMenuItem*, std::less<>> items)
      : app_(app), indicator_(indicator), items_(std::move(items)) {}

  qarn_support::Result<void, std::string> set_item_text(std::string_view item_id, std::string_view text) override {
    auto item = items_.find(item_id);
    if (item == items_.end()) return std::unexpected("no menu item " + std::string(item_id));
    app_.run_on_main_thread([item = item->second, text = std::string(text)] {
      gtk_menu_item_set_label(item, text.c_str());
    });
    return {};
  }

  qarn_support::Result<void, std::string> set_title(std::optional<std::string_view> title) override {
    app_.run_on_main_thread([indicator = indicator_, label = std::string(title.value_or(""))] {
      app_indicator_set_label(indicator, label.c_str(), kLabelGuide);
    });
    return {};
  }

  // An indicator has no tooltip: its title, which panels and screen readers
  // show for it, carries the text. The label beside the icon stays the
  // recording title's.
  qarn_support::Result<void, std::string> set_tooltip(std::string_view text) override {
    app_.run_on_main_thread([indicator = indicator_, title = std::string(text)] {
      app_indicator_set_title(indicator, title.c_str());
    });
    return {};
  }

  qarn_support::Result<void, std::string> set_item_enabled(std::string_view item_id, bool enabled) override {
    auto item = items_.find(item_id);
    if (item == items_.end()) return std::unexpected("no menu item " + std::string(item_id));
    app_.run_on_main_thread([item = item->second, enabled] { gtk_widget_set_sensitive(GTK_WIDGET(item), enabled); });
    return {};
  }

  qarn_support::Result<void, std::string> set_item_checked(std::string_view item_id, bool checked) override {
    auto item = items_.find(item_id);
    if (item == items_.end() || !GTK_IS_CHECK_MENU_ITEM(item->second))
      return std::unexpected("no check item " + std::string(item_id));
    app_.run_on_main_thread([item = item->second, checked] {
      // Setting the mark activates the item; that is no click of the person.
      g_signal_handlers_block_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(on_activate),
                                      nullptr);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
      g_signal_handlers_unblock_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                        reinterpret_cast<gpointer>(on_activate), nullptr);
    });
    return {};
  }

 private:
  App& app_;
  // Both live until the process ends; the menu items never change.
  AppIndicator* indicator_;
  const std::map<std::string, GtkMenuItem*, std::less<>> items_;
};

class IndicatorTray final : public tray::TrayLayer {
 public:
  explicit IndicatorTray(App& app) : app_(app) {}

  qarn_support::Result<std::shared_ptr<tray::TrayIcon>, std::string> build(tray::IconSpec spec) override {
    auto icon_dir = write_icon(spec.rgba);
    if (!icon_dir) return std::unexpected(std::move(icon_dir.error()));
    auto on_menu = std::make_shared<std::function<void(std::string_view)>>(std::move(spec.on_menu));

    GtkWidget* menu = gtk_menu_new();
    std::map<std::string, GtkMenuItem*, std::less<>> items;
    for (const auto& entry : spec.menu) {
      if (entry.id.empty()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* item = entry.check ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                                    : gtk_menu_item_new_with_label(entry.label.c_str());
      if (entry.check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      gtk_widget_set_sensitive(item, entry.enabled);
      g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Activation{entry.id, on_menu},
                            [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
                            GConnectFlags{});
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      items.emplace(entry.id, GTK_MENU_ITEM(item));
    }
    gtk_widget_show_all(menu);

    const std::string id = "orvek-" + spec.id;
    AppIndicator* indicator = app_indicator_new(id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return std::unexpected(std::string("the application indicator was not created"));
    // Where no panel hosts indicators, the library shows an X tray icon
    // instead and first looks for the icon folder in GTK's icon search path;
    // that search reads past the end of the list when the folder is not in
    // it. With the folder already listed the search stops at it.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_dir->c_str());
    app_indicator_set_icon_theme_path(indicator, icon_dir->c_str());
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    qarn_log::info(kTarget, "menu-bar item {} is up", id);
    return std::make_shared<IndicatorIcon>(app_, indicator, std::move(items));
  }

 private:
  App& app_;
};

}  // namespace

std::shared_ptr<tray::TrayLayer> indicator_tray(App& app) { return std::make_shared<IndicatorTray>(app); }

}  // namespace corvane::platform
