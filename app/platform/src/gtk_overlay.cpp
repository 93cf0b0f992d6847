// The dictation pill as a GTK window: undecorated, kept above the others and
// on every workspace, left out of the task bar, never given the keyboard
// focus (the window manager is told not to, and it is mapped without
// focus), and with an empty input shape, so a click on its place reaches
// the window beneath. It draws the published dictation state: a rounded dark
// pill with a dot coloured by the phase, the phase's headline, the level
// meter while listening and the state's sentence, on a transparent
// background where the screen has an alpha visual. The widgets carry names
// ("pill-headline", "pill-level", "pill-message") that style them and let
// a test read what shows. Every GTK call runs on the main thread.
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "corvane/dictation/overlay.hpp"
#include "desktop_layer_parts.hpp"

namespace corvane::platform {
namespace {

namespace overlay = dictation::overlay;

constexpr const char* kPillStyle =
    "#pill-headline { color: #ffffff; font-weight: bold; font-size: 10pt; }"
    "#pill-message { color: #d8d8dc; font-size: 8pt; }"
    "#pill-level trough { min-height: 4px; background: #3a3a40; border: none; }"
    "#pill-level block.filled { background: #e04848; border: none; }"
    "#pill-level block.empty { background: transparent; border: none; }";
// Room on the left for the dot, and the text's margin on the right.
constexpr int kTextStart = 48;
constexpr int kTextEnd = 16;

struct Rgb {
  double red, green, blue;
};

// Red while listening, amber while transcribing, green when done, grey
// after a cancel; an error keeps red.
Rgb dot_colour(const std::string& phase) {
  if (phase == "transcribing") return {0.95, 0.7, 0.2};
  if (phase == "done") return {0.3, 0.8, 0.4};
  if (phase == "cancelled") return {0.6, 0.6, 0.62};
  return {0.9, 0.2, 0.2};
}

gboolean draw_pill(GtkWidget* widget, cairo_t* cr, gpointer phase) {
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
  const Rgb dot = dot_colour(*static_cast<const std::string*>(phase));
  cairo_arc(cr, radius, radius, height / 6, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, dot.red, dot.green, dot.blue);
  cairo_fill(cr);
  // The labels and the meter draw themselves over the pill.
  return FALSE;
}

void style(GtkWidget* widget, GtkCssProvider* css) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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

  void draw(const overlay::Pill& pill) override {
    app_.run_on_main_thread([this, pill] {
      if (window_ == nullptr) return;
      if (!pill.shown) {
        gtk_widget_hide(window_);
        return;
      }
      phase_ = pill.phase;
      gtk_label_set_text(GTK_LABEL(headline_), pill.headline.c_str());
      gtk_level_bar_set_value(GTK_LEVEL_BAR(level_), pill.level.value_or(0.0f));
      gtk_widget_set_visible(level_, pill.level.has_value());
      gtk_label_set_text(GTK_LABEL(message_), pill.message.value_or("").c_str());
      gtk_widget_set_visible(message_, pill.message.has_value());
      gtk_widget_queue_draw(window_);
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
    g_signal_connect(window, "draw", G_CALLBACK(draw_pill), &phase_);
    build_content(window);
    // Closing it is not for the user: the pill lives until the program ends.
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    // GTK sets a toplevel's input shape anew as it maps it, dropping one set
    // before: the empty shape goes on after every map.
    g_signal_connect_after(window, "map", G_CALLBACK(take_no_input), nullptr);
    window_ = window;
  }

  static void take_no_input(GtkWidget* window, gpointer) {
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, nothing);
    cairo_region_destroy(nothing);
  }

  // Headline, meter and sentence stacked beside the dot; only the headline
  // shows before the first state.
  void build_content(GtkWidget* window) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kPillStyle, -1, nullptr);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(column, kTextStart);
    gtk_widget_set_margin_end(column, kTextEnd);
    gtk_widget_set_size_request(column, overlay::kWidth - kTextStart - kTextEnd, -1);
    headline_ = gtk_label_new("");
    message_ = gtk_label_new("");
    for (GtkWidget* label : {headline_, message_}) {
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
      gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    }
    // Two lines at most, cut short rather than widening the pill.
    gtk_label_set_line_wrap(GTK_LABEL(message_), TRUE);
    gtk_label_set_lines(GTK_LABEL(message_), 2);
    level_ = gtk_level_bar_new_for_interval(0, 1);
    gtk_widget_set_name(headline_, "pill-headline");
    gtk_widget_set_name(level_, "pill-level");
    gtk_widget_set_name(message_, "pill-message");
    for (GtkWidget* part : {headline_, level_, message_}) {
      style(part, css);
      gtk_box_pack_start(GTK_BOX(column), part, FALSE, FALSE, 0);
    }
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(window), column);
    gtk_widget_show(column);
    gtk_widget_show(headline_);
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
  // Main thread only.
  GtkWidget* window_ = nullptr;
  GtkWidget* headline_ = nullptr;
  GtkWidget* level_ = nullptr;
  GtkWidget* message_ = nullptr;
  std::string phase_ = "listening";
};

}  // namespace

std::shared_ptr<dictation::overlay::OverlayLayer> gtk_overlay(App& app) { return std::make_shared<GtkOverlay>(app); }

}  // namespace corvane::platform
