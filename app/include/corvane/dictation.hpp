// The dictation start-up switch. Dictation itself is not part of this build
// yet; only the launch argument that asks for it is known.
#pragma once

#include <span>
#include <string>

namespace corvane::dictation {

// Whether one of the launch arguments is "--toggle-dictation".
bool wants_toggle(std::span<const std::string> args);

}  // namespace corvane::dictation
