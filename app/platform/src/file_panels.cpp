// Open and save panels as GTK's native file chooser, which is the desktop
// portal's dialog where a portal runs and GTK's own dialog elsewhere. A
// panel is modal for the main window when that is shown, else for the first
// shown window, and stands on its own when no window is shown. The main
// thread is the process's first thread, where the window layer runs GTK.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>

#include "corvane/platform/desktop_layers.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::platform {
namespace {

using mac_dialog::AnswerPanel;
using mac_dialog::PanelAnswer;
using mac_dialog::Pick;

constexpr guint kMainWindowId = 1;

// The window to put the panel on; none when no window is shown.
GtkWindow* panel_parent() {
  GApplication* running = g_application_get_default();
  if (running == nullptr || !GTK_IS_APPLICATION(running)) return nullptr;
  GtkApplication* application = GTK_APPLICATION(running);
  GtkWindow* main = gtk_application_get_window_by_id(application, kMainWindowId);
  if (main != nullptr && gtk_widget_get_visible(GTK_WIDGET(main))) return main;
  for (GList* it = gtk_application_get_windows(application); it != nullptr; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL)
      return window;
  }
  return nullptr;
}

// "*.mp3" that also matches "A.MP3", as the platform's panels match
// extensions.
std::string any_case_pattern(const std::string& type) {
  std::string pattern = "*.";
  for (char c : type) {
    const char upper = g_ascii_toupper(c);
    if (upper == c) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += c;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

void allow_types(GtkFileChooser* chooser, const std::vector<std::string>& types) {
  if (types.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  for (const auto& type : types) gtk_file_filter_add_pattern(filter, any_case_pattern(type).c_str());
  gtk_file_chooser_set_filter(chooser, filter);
}

// The answer slot of a shown panel. Freed with the signal handler: a panel
// destroyed without a response drops the answer uncalled.
struct Pending {
  AnswerPanel answer;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  PanelAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    answer.response = 1;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    for (GSList* it = files; it != nullptr; it = it->next) {
      answer.paths.emplace_back(static_cast<const char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  } else if (response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT) {
    answer.response = 0;
  } else {
    answer.response = response;
  }
  if (auto reply = std::move(pending->answer)) reply(std::move(answer));
  g_object_unref(native);
}

// GTK's own dialog takes the size it remembers or one worked out from the
// font, which a small screen may not hold; without a window manager nothing
// else keeps it on the screen. It is made to fit the work area, less a
// margin, and put in its middle.
constexpr int kScreenMargin = 16;

void fit_on_screen(GtkWindow* dialog) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(dialog));
  GdkMonitor* monitor = shown != nullptr ? gdk_display_get_monitor_at_window(display, shown) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(dialog, &width, &height);
  width = std::max(1, std::min(width, area.width - 2 * kScreenMargin));
  height = std::max(1, std::min(height, area.height - 2 * kScreenMargin));
  gtk_window_resize(dialog, width, height);
  gtk_window_move(dialog, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// The shown file chooser dialogs with this title: GTK's own dialog behind
// the native one (none where the desktop's portal shows the panel).
void fit_dialogs_titled(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    auto* window = GTK_WINDOW(at->data);
    const gchar* text = gtk_window_get_title(window);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && text != nullptr &&
        g_strcmp0(text, title) == 0)
      fit_on_screen(window);
  }
  g_list_free(windows);
}

void show(GtkFileChooserNative* native, GtkWindow* parent, AnswerPanel answer) {
  if (parent != nullptr) gtk_window_present(parent);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), parent != nullptr);
  g_signal_connect_data(native, "response", G_CALLBACK(on_response), new Pending{std::move(answer)},
                        [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  fit_dialogs_titled(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(native)));
}

class GtkPanels final : public mac_dialog::PanelLayer {
 public:
  bool on_main_thread() override { return gettid() == getpid(); }

  void queue_on_main(std::function<void()> work) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          qarn_log::catch_panic("file panel", [&] { (*static_cast<std::function<void()>*>(data))(); });
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void show_open(const mac_dialog::Open& request, AnswerPanel answer) override {
    GtkWindow* parent = panel_parent();
    const auto action = request.pick == Pick::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title.c_str(), parent, action, request.prompt ? request.prompt->c_str() : nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, request.pick == Pick::Many);
    gtk_file_chooser_set_create_folders(chooser, request.can_create_folders);
    allow_types(chooser, request.types);
    show(native, parent, std::move(answer));
  }

  void show_save(const mac_dialog::Save& request, AnswerPanel answer) override {
    GtkWindow* parent = panel_parent();
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
    allow_types(chooser, request.types);
    show(native, parent, std::move(answer));
  }
};

}  // namespace

std::shared_ptr<mac_dialog::PanelLayer> gtk_panels() { return std::make_shared<GtkPanels>(); }

}  // namespace corvane::platform
