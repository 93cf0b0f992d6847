// What the onboarding guide and the settings screen ask about the desktop's
// permissions, and the opening of the desktop's settings pages: the
// microphone (read it, or ask for it), notifications (read them, or open
// their settings while they are undecided or off), a privacy
// page, and the audio device list of the settings screen. `open_settings` is
// the one routine that opens a settings panel; the notification-settings
// command of the shell uses it too, through `open_notification_page`.
//
// The sound server has no per-program permission, so the microphone is
// "authorized" unless the server refuses this program's streams, and nobody
// is ever asked. A panel is shown by the desktop's own settings program
// (qarn_support::desktop_settings).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "qarn_support/desktop_settings.hpp"

namespace corvane::commands::permissions {

inline constexpr std::string_view kTarget = "corvane::commands::permissions";

inline constexpr std::string_view kUnknownPage = "That settings page is not one Orvek can open.";
inline constexpr std::string_view kSettingsDidNotOpen =
    "Settings did not open. Open it from your desktop's menu, then go to Privacy.";

using qarn_support::desktop_settings::Panel;

// The panel of a "kind" the page sends to `open_privacy_settings`
// ("microphone", "system_audio", "app_management"), matched exactly; none
// for any other text.
std::optional<Panel> privacy_page(std::string_view kind);

// Starts the desktop's settings program at the panel and logs which one it
// started. When none is installed, or it could not be started, the reason is
// logged with the panel and answered with kSettingsDidNotOpen.
qarn_support::Result<void, std::string> open_settings(Panel panel);

// The notification panel. No desktop's settings program takes another
// program's name, so the panel opens at its start.
qarn_support::Result<void, std::string> open_notification_page();

// This module's entries for the command table: `microphone_permission`,
// `request_microphone_permission`, `notification_permission`,
// `open_privacy_settings` and `audio_devices`.
std::vector<Command> commands();

}  // namespace corvane::commands::permissions
