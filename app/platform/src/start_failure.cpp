#include "start_failure.hpp"

namespace corvane::platform {
namespace {

constexpr int kTryAgain = 1;

// Without a window manager nothing stacks a dialog over its parent: it is
// raised itself each time it is mapped.
void raise_when_mapped(GtkWidget* dialog, gpointer) {
  if (GdkWindow* shown = gtk_widget_get_window(dialog)) gdk_window_raise(shown);
}

}  // namespace

bool show_start_failure(GtkWindow* parent, const std::string& reason, bool can_retry) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             kStartFailureTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
  if (can_retry) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Try again", kTryAgain);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kTryAgain);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), kStartFailureTitle);
  gtk_window_set_position(GTK_WINDOW(dialog), parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), true);
  g_signal_connect_after(dialog, "map", G_CALLBACK(raise_when_mapped), nullptr);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == kTryAgain;
}

}  // namespace corvane::platform
