// The Mark-this-moment chord, Ctrl+Alt+Shift+M, grabbed through the shell's
// global shortcuts: a press anywhere on the desktop marks the running
// recording's current moment.
#pragma once

#include <string_view>

#include "corvane/desktop/hotkey.hpp"
#include "corvane/shell/app.hpp"

namespace corvane::detect::hotkey {

inline constexpr std::string_view kTarget = "corvane::detect::hotkey";
inline constexpr std::string_view kMarkChord = "Ctrl+Alt+Shift+M";

// Registers the mark chord with the desktop's global shortcuts; false
// (logged) when refused. On the main thread.
bool register_chord(App& app);

// Every global chord event is offered here first: true when it is the mark
// chord. A press marks the moment on the blocking pool; a release does
// nothing more.
bool handle(App& app, const ::corvane::hotkey::Shortcut& shortcut, bool released);

}  // namespace corvane::detect::hotkey
