// The X server's top-level windows for call detection: each with the
// executable of the program that owns it and its title.
#pragma once

#include <memory>

#include "corvane/detect/top_windows.hpp"

namespace corvane::platform {

// Reads the display named by DISPLAY on every call; without one it lists
// nothing.
std::shared_ptr<detect::TopWindows> x11_top_windows();

}  // namespace corvane::platform
