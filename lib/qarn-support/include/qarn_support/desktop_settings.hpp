// Opening the desktop's own settings program at a panel: the privacy and
// notification pages of the permission commands and dictation's permission
// pages. No desktop answers a settings address handed to `xdg-open`, so the
// program is chosen from the desktop the session names (XDG_CURRENT_DESKTOP):
// GNOME's `gnome-control-center` with the panel's name, KDE Plasma's
// `systemsettings` with the panel's module, and after those a program any
// desktop may have installed (`pavucontrol` for sound and microphones). The
// program is started on its own and never waited for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qarn_support/result.hpp"

namespace qarn_support::desktop_settings {

enum class Panel { Microphone, Sound, Applications, Notifications, Accessibility };
// "microphone", "sound", "applications", "notifications", "accessibility".
std::string_view to_text(Panel panel);

// One way to show a panel: a program looked up on PATH and its arguments.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  // The program and its arguments joined by spaces, as logs show it.
  std::string command_line() const;
  bool operator==(const Launch&) const = default;
};

// The programs that show `panel`, best first: those of the desktops named
// in `current_desktop` (XDG_CURRENT_DESKTOP's colon-separated list, any
// case), then those of no desktop in particular. Empty when nothing shows it.
std::vector<Launch> candidates(Panel panel, std::string_view current_desktop);

// Starts the first installed candidate for this session's desktop and
// answers what it started. When none is installed, or the one found could
// not be started, says so as logs put it.
Result<Launch, std::string> open(Panel panel);

}  // namespace qarn_support::desktop_settings
