// The data folder of the running process and the folder of each meeting.
// Nothing here creates anything on disk: the code that writes a file creates
// the folders it needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/library/error.hpp"

namespace qarn_core::paths {

inline constexpr std::string_view kDataDirEnv = "CORVANE_DATA_DIR";
inline constexpr std::string_view kAppFolder = "com.tallowby.corvane";
inline constexpr std::string_view kDatabaseFile = "corvane.db";
inline constexpr std::string_view kMeetingsFolder = "meetings";

// Fixes the process-wide data folder once. A second call with the same folder
// (compared component by component) succeeds; with another folder it fails
// and the first stays in force.
Result<void> init(std::filesystem::path folder);

// The folder fixed by `init`. Calling it before `init` stops the process.
const std::filesystem::path& data_dir();

// `CORVANE_DATA_DIR` when it is set, not empty and absolute.
std::optional<std::filesystem::path> data_dir_override();

// The override, else the user's data folder: `$XDG_DATA_HOME` (when absolute)
// or `~/.local/share`, joined with "com.tallowby.corvane". None without a home
// folder.
std::optional<std::filesystem::path> default_data_dir();

// root/meetings/<ID in upper case>, after checking that `meeting_id` is a
// ULID, so no id can lead outside the meetings folder.
Result<std::filesystem::path> meeting_dir_in(const std::filesystem::path& root, std::string_view meeting_id);

// A meeting's folder found in root/meetings, and the id it is named by.
struct MeetingFolder {
  std::string id;
  std::filesystem::path path;
};

// The entries of root/meetings that are the library's, in the order the
// listing yields them: real folders (a link is not followed) named by a
// meeting id in upper case, so a lower-case name is someone else's folder.
// None when the folder cannot be listed; a listing that fails part way gives
// the folders found until then.
std::vector<MeetingFolder> meeting_folders(const std::filesystem::path& root);

}  // namespace qarn_core::paths
