// The two permissions dictation needs: the microphone, to record a take, and
// the right to type into other programs, to paste the text. The dictation
// commands and the controller's capture start ask here.
//
// The sound server has no per-program microphone permission: the microphone
// is granted unless the server refuses this program, and nobody is ever
// asked. Typing into other programs works on an X11 desktop; a Wayland
// desktop does not let a program type into another's window, so there
// dictation copies the text instead. A settings page is shown by the
// desktop's own settings program (qarn_support::desktop_settings).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_audio/device_layer.hpp"
#include "qarn_support/result.hpp"

namespace qarn_dictation::permission {

// The microphone permission as the front end sees it.
enum class Access { Granted, Denied, NotAsked };
// "granted", "denied" or "not_asked".
std::string_view to_text(Access access);

// The permissions the front end names "microphone" and "accessibility".
enum class Kind { Microphone, Accessibility };
std::string_view to_text(Kind kind);
std::optional<Kind> kind_from_text(std::string_view text);

inline constexpr std::string_view kSettingsNotOpened = "Settings could not be opened.";

// Never asks anybody; "denied" only when the server refuses this program.
Access microphone(qarn_audio::device_layer::Host& host);
// Nothing to ask on this desktop: returns at once.
void request_microphone();

// Whether this program may type into other programs: true on X11, false on
// a Wayland desktop. Nothing is shown to the user.
bool request_accessibility();
// The opposite: the front end shows that pasting is not possible here.
bool accessibility_needed();

// Starts the desktop's settings program at the kind's panel (the microphone,
// or accessibility) and logs which one it started; kSettingsNotOpened when
// none is installed or it could not be started.
qarn_support::Result<void, std::string> open_settings(Kind kind);

}  // namespace qarn_dictation::permission
