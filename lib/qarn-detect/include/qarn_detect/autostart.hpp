// The entry that starts the program when the user logs in: an XDG autostart
// desktop entry in the autostart folder of the user's configuration folder,
// which the desktop reads at login. The program only writes or removes it,
// so a change takes effect at the next login. `corvane::detect::login::sync`
// decides when.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_detect/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_detect::autostart {

inline constexpr std::string_view kBundleId = "com.tallowby.corvane";
inline constexpr std::string_view kHidden = "--hidden";

// The bundle identifier followed by ".login".
std::string launch_agent_label(std::string_view bundle_id);

// The entry's text: it starts `exe_path` with the single argument
// "--hidden" (through /bin/sh when the path holds a "%", which the desktop's
// launcher would not find the program by) under the app's icon, the one the
// launcher entry shows. None when the path holds a
// control character, which no entry can carry.
std::optional<std::string> desktop_entry(std::string_view exe_path);

// One argument of an entry's Exec line: quoted, with the characters the
// quoting reserves escaped, "%" doubled, and the backslashes of the result
// escaped once more as the entry's string values require.
std::string exec_argument(std::string_view argument);

// Whether a copy at this path may be registered: not one in the temporary
// folder, an AppImage's mount, or on a removable disk (/media, /run/media),
// whose path disappears.
bool agent_target_ok(std::string_view exe_path);

// $XDG_CONFIG_HOME (or ~/.config)/autostart/<label>.desktop.
qarn_support::Result<std::filesystem::path, Error> agent_path(std::string_view label);

// The entry's text, none when there is no entry.
qarn_support::Result<std::optional<std::string>, Error> get(std::string_view label);
// Writes the entry atomically, or removes it without contents.
qarn_support::Result<void, Error> set(std::string_view label, const std::optional<std::string>& contents);

}  // namespace qarn_detect::autostart
