// Call detection's floating windows on GTK: the window layer hands over how
// it makes a web view of the program's pages and how it forgets one.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "corvane/detect/windows.hpp"

namespace corvane::platform {

struct WebViews {
  // A web view of the program's page `uri`, wired to the command bridge and
  // the events like the main window's.
  std::function<WebKitWebView*(const std::string& uri)> make;
  // Called as a view's window is destroyed.
  std::function<void(WebKitWebView*)> forget;
};

std::shared_ptr<detect::windows::FloatingLayer> gtk_floating_windows(WebViews views);

}  // namespace corvane::platform
