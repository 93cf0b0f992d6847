// Why the program cannot start, in a window: someone who started it from
// the desktop sees neither standard error nor the log.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace corvane::platform {

inline constexpr const char* kStartFailureTitle = "Orvek cannot start";

// Shows `reason` in a message window over `parent` (none: on its own) and in
// front of it, and returns once it is closed: true when the person chose
// Try again, offered only when `can_retry`; Quit, Escape and closing the
// window answer false.
bool show_start_failure(GtkWindow* parent, const std::string& reason, bool can_retry);

}  // namespace corvane::platform
