// Runs the real window layer without a back end and asks it for file panels
// from a worker thread, as commands do, while a scripted person on the main
// thread finds each panel, checks which window it belongs to and presses
// Escape through XTest. Prints one line per step and "dialog probe: PASS" at
// the end; the exit code is 0 only then.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "corvane/desktop/mac_dialog.hpp"
#include "probe_run.hpp"

namespace {

using namespace std::chrono_literals;
using corvane::mac_dialog::Open;
using corvane::mac_dialog::Save;

using corvane::probe::on_main;

corvane::probe::Steps g_steps("dialog probe");

void step(bool ok, const std::string& what) { g_steps.step(ok, what); }

GtkWindow* main_window() {
  return gtk_application_get_window_by_id(GTK_APPLICATION(g_application_get_default()), 1);
}

// The shown top-level window with this title, on the main thread.
GtkWindow* shown_window(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it != nullptr; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    const gchar* text = gtk_window_get_title(window);
    if (text != nullptr && title == text && gtk_widget_get_mapped(GTK_WIDGET(window))) found = window;
  }
  g_list_free(all);
  return found;
}

// Whether the whole window, its buttons too, lies on the screen.
bool on_screen(GtkWindow* window) {
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  GdkRectangle frame, screen;
  gdk_window_get_frame_extents(shown, &frame);
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_display_get_default(), shown), &screen);
  return frame.x >= screen.x && frame.y >= screen.y && frame.x + frame.width <= screen.x + screen.width &&
         frame.y + frame.height <= screen.y + screen.height;
}

// The person: waits for the panel, checks it fits the screen (a resize may
// be on its way for a moment), says whose it is, presses Escape. Gives the
// window it was put on ("none" when it stands alone).
std::string close_with_escape(corvane::App& app, const std::string& title) {
  for (int tries = 0; tries < 200; ++tries) {
    auto owner = on_main<std::optional<std::string>>(app, [&]() -> std::optional<std::string> {
      GtkWindow* panel = shown_window(title);
      if (panel == nullptr) return std::nullopt;
      const bool fits = on_screen(panel);
      if (!fits && tries < 100) return std::nullopt;
      step(fits, title + " fits the screen");
      GtkWindow* parent = gtk_window_get_transient_for(panel);
      Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
      XSetInputFocus(display, gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(panel))), RevertToParent,
                     CurrentTime);
      const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
      XTestFakeKeyEvent(display, escape, True, 0);
      XTestFakeKeyEvent(display, escape, False, 0);
      XFlush(display);
      if (parent == nullptr) return std::string("none");
      return std::string(parent == main_window() ? "main" : "another");
    });
    if (owner) return *owner;
    std::this_thread::sleep_for(50ms);
  }
  return "never shown";
}

void scenarios(corvane::App& app) {
  // A command never waits for a panel on the main thread.
  auto from_main = on_main<std::string>(app, [&] {
    const auto started = std::chrono::steady_clock::now();
    auto refused = corvane::mac_dialog::open(app, Open{.title = "Probe main"});
    const bool prompt = std::chrono::steady_clock::now() - started < 1s;
    return !refused && prompt ? refused.error().text() : std::string("waited or answered");
  });
  step(from_main == "a panel cannot be awaited on the main thread", "on the main thread: " + from_main);

  // Escape on a panel over the shown main window answers an empty list.
  auto opened = std::async(std::launch::async, [&] {
    return corvane::mac_dialog::open(app, Open{.title = "Probe open", .types = {"wav"}, .pick = corvane::mac_dialog::Pick::Many});
  });
  const std::string open_owner = close_with_escape(app, "Probe open");
  step(open_owner == "main", "the open panel belongs to the window: " + open_owner);
  auto open_answer = opened.get();
  step(open_answer && open_answer->empty(),
       "Escape on the open panel: " + (open_answer ? std::to_string(open_answer->size()) + " path(s)" : open_answer.error().text()));

  // A folder to choose, as the notes folder and an import ask.
  auto folder = std::async(std::launch::async, [&] {
    return corvane::mac_dialog::open(app, Open{.title = "Probe folder", .pick = corvane::mac_dialog::Pick::Folder});
  });
  const std::string folder_owner = close_with_escape(app, "Probe folder");
  step(folder_owner == "main", "the folder panel belongs to the window: " + folder_owner);
  (void)folder.get();

  // With the main window hidden the panel stands alone; Escape saves nothing.
  on_main<bool>(app, [] {
    gtk_widget_hide(GTK_WIDGET(main_window()));
    return true;
  });
  auto saved = std::async(std::launch::async, [&] {
    return corvane::mac_dialog::save(app, Save::of("Probe save", "pairing.orvek", std::vector<std::string>{"orvek"}));
  });
  const std::string save_owner = close_with_escape(app, "Probe save");
  step(save_owner == "none", "the save panel belongs to the window: " + save_owner);
  auto save_answer = saved.get();
  step(save_answer && !*save_answer, "Escape on the save panel: " + (save_answer ? save_answer->value_or("no path") : save_answer.error().text()));

  // A main thread busy past the limit: the worker gives up and no panel
  // comes later.
  app.run_on_main_thread([] { std::this_thread::sleep_for(1500ms); });
  std::this_thread::sleep_for(100ms);
  auto late = corvane::mac_dialog::open(app, Open{.title = "Probe late"}, 300ms);
  step(!late && late.error().text() == "the main thread did not show the panel in time",
       "busy main thread: " + (late ? std::string("answered") : late.error().text()));
  std::this_thread::sleep_for(2s);
  const bool none_later = on_main<bool>(app, [] { return shown_window("Probe late") == nullptr; });
  step(none_later, "no panel after the main thread was free again");

  g_steps.finish();
}

}  // namespace

int main(int argc, char** argv) {
  return corvane::probe::run_window_layer(argc, argv, "com.tallowby.corvane.dialogprobe", "dialog probe", scenarios);
}
