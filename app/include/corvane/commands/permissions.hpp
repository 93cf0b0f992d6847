// What the onboarding guide and the settings screen ask about the desktop's
// permissions, and the opening of the desktop's settings pages: the
// microphone (read it, or ask for it), notifications (read them), a privacy
// page, and the audio device list of the settings screen. `open_settings` is
// the one routine that opens a settings address; the notification-settings
// command of the shell uses it too, through `open_notification_page`.
//
// The sound server has no per-program permission, so the microphone is
// "authorized" unless the server refuses this program's streams, and nobody
// is ever asked. A settings address is opened with `xdg-open`, which hands it
// to whatever the desktop registered for the address.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/commands/bridge.hpp"

namespace corvane::commands::permissions {

inline constexpr std::string_view kTarget = "corvane::commands::permissions";
inline constexpr std::string_view kOpener = "xdg-open";

inline constexpr std::string_view kUnknownPage = "That settings page is not one Orvek can open.";
inline constexpr std::string_view kSettingsDidNotOpen =
    "Settings did not open. Open it from your desktop's menu, then go to Privacy.";

// The settings pages, by the "kind" the page sends to `open_privacy_settings`.
inline constexpr std::string_view kMicrophonePage = "settings://privacy/microphone";
inline constexpr std::string_view kSystemAudioPage = "settings://sound";
inline constexpr std::string_view kAppManagementPage = "settings://applications";
// Opened first with "?id=" and the app's identifier behind it.
inline constexpr std::string_view kNotificationPage = "settings://notifications";

// The page of a "kind", matched exactly; none for any other text.
std::optional<std::string_view> privacy_page(std::string_view kind);

// Runs `xdg-open` with the address and waits for it. A failed start or an
// unsuccessful exit is logged with the address and answered with
// kSettingsDidNotOpen.
qarn_support::Result<void, std::string> open_settings(std::string_view address);

// The notification page for this app, and only when that fails the page
// without the app's identifier: the result of the last attempt.
qarn_support::Result<void, std::string> open_notification_page();

// This module's entries for the command table: `microphone_permission`,
// `request_microphone_permission`, `notification_permission`,
// `open_privacy_settings` and `audio_devices`.
std::vector<Command> commands();

}  // namespace corvane::commands::permissions
