// The main window on screens of every size: the size it asks for where that
// fits, the work area where it does not, and never a minimum above the size.
#include <gtest/gtest.h>

#include "corvane/platform/window_fit.hpp"

namespace corvane::platform {
namespace {

TEST(WindowFit, KeepsItsSizeWhereItFitsAndShrinksToTheWorkAreaWhereItDoesNot) {
  const WindowSize wanted{.width = 1280, .height = 820, .min_width = 960, .min_height = 640};
  struct Case {
    const char* screen;
    int area_width, area_height;
    WindowSize fitted;
  };
  const Case cases[] = {
      {"large", 1920, 1050, wanted},
      {"exactly its size", 1280, 820, wanted},
      {"1280x800 less a panel", 1280, 773, {1280, 773, 960, 640}},
      {"800x600", 800, 600, {800, 600, 800, 600}},
      {"tall and narrow", 900, 1600, {900, 820, 900, 640}},
      {"unread monitor", 0, 0, wanted},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_in_work_area(wanted, c.area_width, c.area_height), c.fitted) << c.screen;
}

}  // namespace
}  // namespace corvane::platform
