// The page's handle on call detection: reading the status and the settings,
// changing them, answering an offer, pausing the running recording, opening
// the capsule's panel and bringing the main window forward. The commands
// keep nothing; each reads its arguments, refuses what it cannot read before
// any work, runs its body on the blocking pool and answers with a record or
// one sentence. The marks' commands live with the marks (`marks.hpp`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/detect/status.hpp"
#include "corvane/detect/view.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_support/result.hpp"

namespace corvane::detect::commands {

inline constexpr std::string_view kPauseTooShort = "Pause for at least one minute.";
// The longest pause: seven days.
inline constexpr double kLongestPauseMin = 10080;

template <class T>
using Answer = qarn_support::Result<T, std::string>;

// Pauses call detection for `minutes` (at least 1, at most seven days), or
// resumes it without minutes. The tray's pause and resume entries call it
// too.
Answer<status::DetectStatus> pause_for(App& app, std::optional<double> minutes);
// Switches always-on listening; asking for the value in force changes
// nothing. The tray's always-on entry calls it too.
Answer<status::DetectStatus> switch_always_on(App& app, bool on);
Answer<view::DetectSettingsView> view_now(App& app);
// The settings with always-on listening's `enabled` set to `on`.
view::DetectSettings always_on_change(const view::DetectSettings& settings, bool on);
// Reads, applies and saves a settings patch (one JSON value as text) and
// answers the resulting view. Blocking: the command runs it on the pool, and
// an approved assistant request runs it to completion on its own thread.
Answer<view::DetectSettingsView> set_detect_settings(App& app, std::string_view patch_json);

// This module's entries for the command table: `detect_status`,
// `detect_respond`, `get_detect_settings`, `set_detect_settings`,
// `pause_detection`, `set_always_on`, `set_recording_paused`,
// `capsule_panel` and `open_main_window`.
std::vector<::corvane::commands::Command> commands();

}  // namespace corvane::detect::commands
