// The item that starts the app hidden when the person logs in: an XDG
// autostart entry on this desktop. `sync` brings it in line with the wanted
// state, which the login rule works out first (off in Restricted mode,
// otherwise the start-at-login setting once onboarding is finished).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::detect::login {

inline constexpr std::string_view kTarget = "corvane::detect::login";

// Writes, rewrites or removes the entry so that it matches `wanted`. Never
// fails: what goes wrong is logged, and the next call tries again.
void sync(bool wanted);
// The same for the program at `exe` (none when its path cannot be found).
void sync(bool wanted, const std::optional<std::string>& exe);

// Whether the running copy may be registered; true when its path cannot be
// found. Worked out once per run.
bool exe_target_ok();

}  // namespace corvane::detect::login
