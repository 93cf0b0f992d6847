// The time since the user's last keyboard or pointer input, read from the X
// server's screen-saver extension.
#pragma once

#include <optional>

namespace corvane::platform {

// Seconds since the last input; none without a display or the extension.
std::optional<double> x11_user_idle();

}  // namespace corvane::platform
