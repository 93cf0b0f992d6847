// Fitting the main window into the work area of its monitor; the desktop
// layer asks once, as it creates the window.
#include "corvane/platform/window_fit.hpp"

#include <algorithm>

namespace corvane::platform {

WindowSize fit_in_work_area(const WindowSize& wanted, int area_width, int area_height) {
  if (area_width <= 0 || area_height <= 0) return wanted;
  const int width = std::min(wanted.width, area_width);
  const int height = std::min(wanted.height, area_height);
  return {.width = width,
          .height = height,
          .min_width = std::min(wanted.min_width, width),
          .min_height = std::min(wanted.min_height, height)};
}

}  // namespace corvane::platform
