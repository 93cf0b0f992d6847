// The system-sleep watch: a recording stops before the computer sleeps, so
// the tracks do not run on through sleep and what was recorded is transcribed.
#pragma once

#include <string_view>

#include "corvane/shell/app.hpp"

namespace corvane::power {

inline constexpr std::string_view kTarget = "corvane::power";
inline constexpr std::string_view kNoSleepWatch =
    "The app cannot tell when the computer goes to sleep, so a recording would keep running through sleep.";
inline constexpr std::string_view kStoppedForSleep =
    "The recording stopped because the computer went to sleep. What was recorded is being transcribed.";

// Watches for sleep and wake; false when the system cannot tell the app.
bool watch_suspend(App& app);

// Before sleep: asks a running capture to stop at once and stops the
// recording on a thread of its own; nothing happens while idle or stopping.
void on_suspend(App& app);

}  // namespace corvane::power
