#include "corvane/platform/user_idle.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <memory>

namespace corvane::platform {

std::optional<double> x11_user_idle() {
  // A connection of its own per question: the updater asks every 30 s from
  // its own thread, and Xlib connections are not shared between threads.
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return std::nullopt;
  int event_base = 0;
  int error_base = 0;
  if (!XScreenSaverQueryExtension(display.get(), &event_base, &error_base)) return std::nullopt;
  std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), XFree);
  if (!info || !XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get())) return std::nullopt;
  return static_cast<double>(info->idle) / 1000.0;
}

}  // namespace corvane::platform
