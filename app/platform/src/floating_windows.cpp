// The floating windows as undecorated GTK windows that stay above the
// others and take no focus when shown, only once clicked into. GDK measures
// in logical pixels; the layer's sizes and places are physical, so they are
// scaled by the monitor's factor on the way in and out.
#include "floating_windows.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <map>

namespace corvane::platform {
namespace {

using detect::windows::Monitor;
using detect::windows::WindowSpec;
template <class T>
using Result = qarn_support::Result<T, std::string>;

constexpr const char* kTitle = "Orvek";
constexpr std::string_view kOrigin = "app://localhost/";

Monitor monitor_from(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{{area.x * scale, area.y * scale, area.width * scale, area.height * scale}, double(scale)};
}

int logical(std::int32_t physical, int scale) { return static_cast<int>(std::lround(double(physical) / scale)); }

class GtkFloatingWindows final : public detect::windows::FloatingLayer {
 public:
  explicit GtkFloatingWindows(WebViews views) : views_(std::move(views)) {}

  bool exists(std::string_view label) override { return windows_.contains(label); }

  Result<void> create(const WindowSpec& spec) override {
    if (windows_.contains(spec.label)) return std::unexpected("a window " + spec.label + " is already open");
    WebKitWebView* view = views_.make(std::string(kOrigin) + spec.page);
    if (view == nullptr) return std::unexpected(std::string("the web view was not created"));
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, kTitle);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    // The person's typing stays where it was when the window shows; a click
    // into it hands it the keyboard (on_pressed).
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_pressed), window);
    const int w = static_cast<int>(std::lround(spec.w));
    const int h = static_cast<int>(std::lround(spec.h));
    gtk_widget_set_size_request(GTK_WIDGET(window), w, h);
    gtk_window_set_default_size(window, w, h);
    gtk_window_move(window, static_cast<int>(std::lround(spec.x)), static_cast<int>(std::lround(spec.y)));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);
    gtk_widget_show_all(GTK_WIDGET(window));
    windows_.emplace(spec.label, Entry{window, view});
    return {};
  }

  Result<void> destroy(std::string_view label) override {
    auto found = windows_.find(label);
    if (found == windows_.end()) return {};
    GtkWindow* window = found->second.window;
    windows_.erase(found);
    gtk_widget_destroy(GTK_WIDGET(window));
    return {};
  }

  std::optional<Monitor> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    return monitor_from(monitor);
  }

  std::optional<Monitor> monitor_of(std::string_view label) override {
    auto found = windows_.find(label);
    GdkWindow* gdk = found == windows_.end() ? nullptr : gtk_widget_get_window(GTK_WIDGET(found->second.window));
    if (gdk == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (monitor == nullptr) return std::nullopt;
    return monitor_from(monitor);
  }

  Result<std::pair<std::int32_t, std::int32_t>> outer_position(std::string_view label) override {
    auto window = find(label);
    if (!window) return std::unexpected(std::move(window.error()));
    int x = 0, y = 0;
    gtk_window_get_position(*window, &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(*window));
    return std::pair{x * scale, y * scale};
  }

  Result<void> set_size(std::string_view label, std::int32_t w, std::int32_t h) override {
    auto window = find(label);
    if (!window) return std::unexpected(std::move(window.error()));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(*window));
    gtk_widget_set_size_request(GTK_WIDGET(*window), logical(w, scale), logical(h, scale));
    gtk_window_resize(*window, logical(w, scale), logical(h, scale));
    return {};
  }

  Result<void> set_position(std::string_view label, std::int32_t x, std::int32_t y) override {
    auto window = find(label);
    if (!window) return std::unexpected(std::move(window.error()));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(*window));
    gtk_window_move(*window, logical(x, scale), logical(y, scale));
    return {};
  }

 private:
  struct Entry {
    GtkWindow* window;
    WebKitWebView* view;
  };

  Result<GtkWindow*> find(std::string_view label) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::unexpected("no window " + std::string(label));
    return found->second.window;
  }

  // A click is the person turning to the window, say to type the capsule's
  // title: the page may take the keyboard from then on, and the window asks
  // to be the active one. The click itself still reaches the page.
  static gboolean on_pressed(GtkWidget* view, GdkEventButton* event, gpointer window) {
    if (!gtk_widget_get_can_focus(view)) gtk_widget_set_can_focus(view, TRUE);
    gtk_window_present_with_time(GTK_WINDOW(window), event->time);
    gtk_widget_grab_focus(view);
    return FALSE;
  }

  static void on_view_destroyed(WebKitWebView* view, gpointer self) {
    auto* layer = static_cast<GtkFloatingWindows*>(self);
    std::erase_if(layer->windows_, [view](const auto& entry) { return entry.second.view == view; });
    layer->views_.forget(view);
  }

  WebViews views_;
  // Main thread only.
  std::map<std::string, Entry, std::less<>> windows_;
};

}  // namespace

std::shared_ptr<detect::windows::FloatingLayer> gtk_floating_windows(WebViews views) {
  return std::make_shared<GtkFloatingWindows>(std::move(views));
}

}  // namespace corvane::platform
