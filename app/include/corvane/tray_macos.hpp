// The application menus and what comes with them. On this platform the only
// part is the SIGTERM watcher, which turns a `kill` into the normal quit.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "corvane/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::tray_macos {

inline constexpr std::string_view kTarget = "corvane::tray";

// Sets up the application menus and starts the SIGTERM watcher. The error
// ends the program's start.
qarn_support::Result<void, std::string> setup(App& app);

// The first SIGTERM quits the normal way; later ones only log.
void quit_on_sigterm(App& app);

}  // namespace corvane::tray_macos
