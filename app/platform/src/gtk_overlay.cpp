// The dictation pill as a GTK window: undecorated, kept above the others and
// on every workspace, left out of the task bar, never given the keyboard
// focus (the window manager is told not to, and it is mapped without
// focus), and with an empty input shape, so a click on its place reaches
// the window beneath. It draws itself: a rounded dark pill with a red
// recording dot, on a transparent background where the screen has an alpha
// visual. Every GTK call runs on the main thread.
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "corvane/dictation/overlay.hpp"
#include "desktop_layer_parts.hpp"

namespace corvane::platform {
namespace {

namespace overlay = dictation::overlay;

gboolean draw_pill(GtkWidget* widget, cairo_t* cr, gpointer) {
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const double radius = height / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, M_PI / 2);
  cairo_arc(cr, radius, radius, radius, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.11, 0.11, 0.13, 0.92);
  cairo_fill(cr);
  cairo_arc(cr, radius, radius, height / 6, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.9, 0.2, 0.2);
  cairo_fill(cr);
  return TRUE;
}

class GtkOverlay final : public overlay::OverlayLayer {
 public:
  explicit GtkOverlay(App& app) : app_(app) {}

  qarn_support::Result<void, std::string> create() override {
    app_.run_on_main_thread([this] {
      if (window_ == nullptr) build();
    });
    return {};
  }

  void show() override {
    app_.run_on_main_thread([this] {
      if (window_ == nullptr) return;
      place();
      gtk_widget_show(window_);
      // Above whatever was mapped since, with or without a window manager.
      gdk_window_raise(gtk_widget_get_window(window_));
    });
  }

  void hide() override {
    app_.run_on_main_thread([this] {
      if (window_ != nullptr) gtk_widget_hide(window_);
    });
  }

 private:
  void build() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, std::string(overlay::kTitle).c_str());
    gtk_window_set_role(gtk_window, std::string(overlay::kLabel).c_str());
    gtk_widget_set_size_request(window, overlay::kWidth, overlay::kHeight);
    gtk_window_set_default_size(gtk_window, overlay::kWidth, overlay::kHeight);
    gtk_window_set_resizable(gtk_window, FALSE);
    gtk_window_set_decorated(gtk_window, FALSE);
    gtk_window_set_keep_above(gtk_window, TRUE);
    gtk_window_stick(gtk_window);
    gtk_window_set_accept_focus(gtk_window, FALSE);
    gtk_window_set_focus_on_map(gtk_window, FALSE);
    gtk_window_set_skip_taskbar_hint(gtk_window, TRUE);
    gtk_window_set_skip_pager_hint(gtk_window, TRUE);
    gtk_window_set_type_hint(gtk_window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    if (GdkVisual* alpha = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, alpha);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(draw_pill), nullptr);
    // Closing it is not for the user: the pill lives until the program ends.
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    gtk_widget_realize(window);
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, nothing);
    cairo_region_destroy(nothing);
    window_ = window;
  }

  // On the monitor under the pointer, else the primary one, else where it
  // was.
  void place() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
      if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
      }
    }
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const auto corner = overlay::place(area.x, area.y, area.width, area.height);
    gtk_window_move(GTK_WINDOW(window_), corner.x, corner.y);
  }

  App& app_;
  GtkWidget* window_ = nullptr;
};

}  // namespace

std::shared_ptr<dictation::overlay::OverlayLayer> gtk_overlay(App& app) { return std::make_shared<GtkOverlay>(app); }

}  // namespace corvane::platform
