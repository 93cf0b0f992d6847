// The focused element's role over the accessibility bus, for dictation's
// delivery: a password field never receives a paste.
#pragma once

namespace corvane::platform {

// Whether the program with this process id has a password field focused; on
// the main thread only. Each bus call is limited to 150 ms; a failure says
// no.
bool focused_password_field(long pid);

}  // namespace corvane::platform
