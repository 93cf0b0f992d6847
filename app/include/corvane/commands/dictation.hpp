// The thirteen dictation commands of the page: settings, permissions, the
// history, the controller's toggle and cancel, the state, the shortcut
// pause and the shortcut check. All are immediate: they run on the main
// thread, where the shortcut registry lives, and the history's small reads
// and deletes run inline there.
#pragma once

#include <string>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "qarn_core/repo/dictation.hpp"

namespace corvane::commands::dictation {

inline constexpr std::string_view kUnknownPermission = "unknown permission: {}";
inline constexpr std::string_view kGone = "That dictation is gone.";
inline constexpr std::size_t kDefaultRows = 200;
inline constexpr std::size_t kMostRows = 1000;

// One history entry as the page lists it: id, createdAt, text, app, output,
// audioMs, latencyMs, duringMeeting.
std::string to_json(const std::vector<qarn_core::repo::Dictation>& rows);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::dictation
