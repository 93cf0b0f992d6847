// Runs the real window layer without a back end and reads what it shows, as
// a person would see it: whether the main window counts as in view while it
// is shown, hidden and shown again, what the dictation pill draws for each
// published dictation state, that a click on the shown pill's place reaches
// the window beneath it, and that a floating window shows without the
// keyboard and takes it once clicked into. Prints one line per step and
// "window layer probe: PASS" at the end; the exit code is 0 only then.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "corvane/detect/windows.hpp"
#include "corvane/dictation/overlay.hpp"
#include "corvane/dictation/shared.hpp"
#include "corvane/shell/events.hpp"
#include "probe_run.hpp"

namespace {

using namespace std::chrono_literals;
using corvane::dictation::Phase;
using corvane::dictation::StatePayload;
using corvane::probe::on_main;

corvane::probe::Steps g_steps("window layer probe");

void step(bool ok, const std::string& what) { g_steps.step(ok, what); }

// Asks `check` every 20 ms for up to 5 s.
bool soon(const std::function<bool()>& check) {
  for (int tries = 0; tries < 250; ++tries) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return check();
}

GtkWidget* named(GtkWidget* widget, const std::string& name) {
  if (name == gtk_widget_get_name(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* it = children; it != nullptr && found == nullptr; it = it->next)
    found = named(GTK_WIDGET(it->data), name);
  g_list_free(children);
  return found;
}

// What the pill shows, in one line: hidden, or its headline, its level
// when the meter shows and its sentence when that shows.
std::string pill_seen() {
  GtkWidget* pill = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it != nullptr; it = it->next) {
    const gchar* role = gtk_window_get_role(GTK_WINDOW(it->data));
    if (role != nullptr && std::string(role) == corvane::dictation::overlay::kLabel) pill = GTK_WIDGET(it->data);
  }
  g_list_free(all);
  if (pill == nullptr) return "no pill";
  if (!gtk_widget_get_visible(pill)) return "hidden";
  std::string seen = gtk_label_get_text(GTK_LABEL(named(pill, "pill-headline")));
  GtkWidget* level = named(pill, "pill-level");
  if (gtk_widget_get_visible(level)) seen += " | level " + std::to_string(gtk_level_bar_get_value(GTK_LEVEL_BAR(level)));
  GtkWidget* message = named(pill, "pill-message");
  if (gtk_widget_get_visible(message)) seen += " | " + std::string(gtk_label_get_text(GTK_LABEL(message)));
  return seen;
}

void main_window_view(corvane::App& app) {
  step(soon([&] { return app.main_window_in_view(); }), "the shown main window is in view");
  on_main<bool>(app, [] {
    gtk_widget_hide(GTK_WIDGET(gtk_application_get_window_by_id(GTK_APPLICATION(g_application_get_default()), 1)));
    return true;
  });
  step(soon([&] { return !app.main_window_in_view(); }), "the hidden main window is out of view");
  app.show_main_window();
  step(soon([&] { return app.main_window_in_view(); }), "the main window shown again is in view");
}

void pill_states(corvane::App& app) {
  auto created = corvane::dictation::overlay::create(app);
  step(created.has_value(), "the pill is created");
  step(on_main<std::string>(app, pill_seen) == "hidden", "the pill starts hidden");
  corvane::dictation::overlay::show(app);
  const std::pair<StatePayload, std::string> states[] = {
      {{.phase = Phase::Listening, .level = 0.5f, .elapsed_ms = 400}, "Listening | level 0.500000"},
      {{.phase = Phase::Transcribing}, "Transcribing"},
      {{.phase = Phase::Error, .message = "Dictation could not transcribe that. Try again."},
       "Dictation failed | Dictation could not transcribe that. Try again."},
      {{.phase = Phase::Cancelled, .message = "Too short. Hold the shortcut while you talk."},
       "Cancelled | Too short. Hold the shortcut while you talk."},
      {{.phase = Phase::Done, .message = "Nothing was heard."}, "Done | Nothing was heard."},
      {{.phase = Phase::Idle}, "hidden"},
  };
  for (const auto& [state, expected] : states) {
    corvane::events::deliver(app, corvane::dictation::kStateEvent, corvane::dictation::to_json(state));
    std::string seen;
    const bool shows = soon([&] {
      seen = on_main<std::string>(app, pill_seen);
      return seen == expected;
    });
    step(shows, std::string(corvane::dictation::to_text(state.phase)) + ": " + seen);
  }
}

gboolean count_click(GtkWidget*, GdkEventButton*, gpointer clicks) {
  ++*static_cast<int*>(clicks);
  return TRUE;
}

// The pill's place on the screen, or nothing while it is not mapped.
std::optional<GdkRectangle> pill_place() {
  GList* all = gtk_window_list_toplevels();
  std::optional<GdkRectangle> place;
  for (GList* it = all; it != nullptr; it = it->next) {
    const gchar* role = gtk_window_get_role(GTK_WINDOW(it->data));
    GtkWidget* pill = GTK_WIDGET(it->data);
    if (role == nullptr || std::string(role) != corvane::dictation::overlay::kLabel || !gtk_widget_get_mapped(pill))
      continue;
    GdkRectangle area{};
    gdk_window_get_origin(gtk_widget_get_window(pill), &area.x, &area.y);
    area.width = gtk_widget_get_allocated_width(pill);
    area.height = gtk_widget_get_allocated_height(pill);
    place = area;
  }
  g_list_free(all);
  return place;
}

// A person dictating into a field that lies under the pill goes on clicking
// there: the click must reach that window, however often the pill is shown.
void pill_lets_clicks_through(corvane::App& app) {
  static int clicks = 0;
  GtkWidget* beneath = on_main<GtkWidget*>(app, [] {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "beneath the pill");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GdkRectangle screen{};
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default())
                                 ?: gdk_display_get_monitor(gdk_display_get_default(), 0),
                             &screen);
    gtk_window_move(GTK_WINDOW(window), screen.x, screen.y);
    gtk_window_set_default_size(GTK_WINDOW(window), screen.width, screen.height);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "button-press-event", G_CALLBACK(count_click), &clicks);
    gtk_widget_show(window);
    return window;
  });
  step(soon([&] { return on_main<bool>(app, [&] { return gtk_widget_get_mapped(beneath) != 0; }); }),
       "a window fills the screen beneath the pill");
  for (int take = 1; take <= 2; ++take) {
    corvane::dictation::overlay::show(app);
    corvane::events::deliver(app, corvane::dictation::kStateEvent,
                             corvane::dictation::to_json({.phase = Phase::Listening, .level = 0.3f}));
    std::optional<GdkRectangle> place;
    soon([&] { return (place = on_main<std::optional<GdkRectangle>>(app, pill_place)).has_value(); });
    step(place.has_value(), "take " + std::to_string(take) + ": the pill shows");
    if (!place) break;
    // Just above the pill first: the window beneath takes clicks at all.
    const int centre_x = place->x + place->width / 2;
    for (const auto& [y, where] : {std::pair{place->y - 20, "just above the pill"},
                                   std::pair{place->y + place->height / 2, "on the pill's place"}}) {
      const int before = on_main<int>(app, [] { return clicks; });
      const std::string click =
          "xdotool mousemove --sync " + std::to_string(centre_x) + " " + std::to_string(y) + " click 1";
      step(std::system(click.c_str()) == 0, "take " + std::to_string(take) + ": " + click);
      step(soon([&] { return on_main<int>(app, [] { return clicks; }) > before; }),
           "take " + std::to_string(take) + ": a click " + where + " reaches the window beneath");
    }
    corvane::events::deliver(app, corvane::dictation::kStateEvent, corvane::dictation::to_json({.phase = Phase::Idle}));
    step(soon([&] { return !on_main<std::optional<GdkRectangle>>(app, pill_place).has_value(); }),
         "take " + std::to_string(take) + ": the pill goes");
  }
  on_main<bool>(app, [&] {
    gtk_widget_destroy(beneath);
    return true;
  });
}

GtkWindow* floating_window() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it != nullptr; it = it->next)
    if (std::string(gtk_window_get_title(GTK_WINDOW(it->data)) ?: "") == "Orvek") found = GTK_WINDOW(it->data);
  g_list_free(all);
  return found;
}

// Where the keyboard is: "view" when the floating window is the active one
// and its web view has the focus, "elsewhere" when neither, "partly" else.
std::string keyboard_seen() {
  GtkWindow* window = floating_window();
  if (window == nullptr) return "no window";
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  const bool active = gtk_window_is_active(window);
  const bool focused = gtk_widget_has_focus(view);
  return active && focused ? "view" : !active && !focused ? "elsewhere" : "partly";
}

// A press and release of the first button inside the window's web view, as
// GDK hands a click to it.
void click_view() {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(floating_window()));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->button.button = 1;
    event->button.x = 20;
    event->button.y = 20;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_widget_event(view, event);
    gdk_event_free(event);
  }
}

void floating_focus(corvane::App& app) {
  auto layer = app.states().get<corvane::detect::windows::FloatingLayer>();
  step(layer != nullptr, "the floating layer is there");
  if (layer == nullptr) return;
  const bool created = on_main<bool>(app, [&] {
    return layer->create({.label = "capsule", .page = "index.html?surface=capsule", .x = 40, .y = 40, .w = 340, .h = 64})
        .has_value();
  });
  step(created, "the capsule window is created");
  const bool shown = soon([&] { return gtk_widget_get_mapped(GTK_WIDGET(on_main<GtkWindow*>(app, floating_window))); });
  std::string seen = on_main<std::string>(app, keyboard_seen);
  step(shown && seen == "elsewhere", "a shown floating window leaves the keyboard where it was: " + seen);
  on_main<bool>(app, [] {
    click_view();
    return true;
  });
  const bool taken = soon([&] { return (seen = on_main<std::string>(app, keyboard_seen)) == "view"; });
  step(taken, "a click into it gives it the keyboard: " + seen);
  on_main<bool>(app, [&] { return layer->destroy("capsule").has_value(); });
}

void scenarios(corvane::App& app) {
  main_window_view(app);
  pill_states(app);
  pill_lets_clicks_through(app);
  floating_focus(app);
  g_steps.finish();
}

}  // namespace

int main(int argc, char** argv) {
  return corvane::probe::run_window_layer(argc, argv, "com.tallowby.corvane.windowlayerprobe", "window layer probe",
                                          scenarios);
}
