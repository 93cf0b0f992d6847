// The item that starts the app when the person logs in (an XDG autostart
// entry on this desktop), which belongs to call detection.
#pragma once

namespace corvane::detect::login {

// Makes the start-at-login item match `wanted`. Call detection's writer of
// the autostart entry is not part of the program yet, so this changes
// nothing until it lands; its callers already decide when to ask.
void sync(bool wanted);

}  // namespace corvane::detect::login
