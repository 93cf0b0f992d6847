// The main window's size on the screen it opens on: the size and minimum it
// asks for where the monitor's work area (the screen less its panels) holds
// them, else cut down to that area, so that no part of the window, its
// bottom edge least of all, opens out of reach on a small screen.
#pragma once

namespace corvane::platform {

struct WindowSize {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Each side on its own: a tall narrow screen cuts only the width. An area
// of no size (a monitor that could not be read) leaves `wanted` as it is.
WindowSize fit_in_work_area(const WindowSize& wanted, int area_width, int area_height);

}  // namespace corvane::platform
