// Why the program cannot start, in a window: someone who started it from
// the desktop sees neither standard error nor the log.
#pragma once

#include <string>

namespace corvane::platform {

inline constexpr const char* kStartFailureTitle = "Orvek cannot start";

// Shows `reason` in a message window and returns once it is closed.
void show_start_failure(const std::string& reason);

}  // namespace corvane::platform
