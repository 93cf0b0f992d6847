// The open top-level windows of the desktop with their program's executable
// and their title: the detection worker reads meetings' names from them. The
// platform layer gives the X server's window list as a managed `TopWindows`;
// without one, no window is known and calls keep their application's name.
#pragma once

#include <vector>

#include "qarn_detect/apps.hpp"

namespace corvane::detect {

class TopWindows {
 public:
  virtual ~TopWindows() = default;
  // Blocking and quick; empty when the display cannot be read.
  virtual std::vector<qarn_detect::apps::WindowInfo> list() = 0;
};

}  // namespace corvane::detect
