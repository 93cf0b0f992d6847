// Removing meetings' folders of audio files from the data folder: the one
// removal that deleting a meeting uses, and the start-up sweep of the folders
// that deletions left behind, which the shared state runs when it opens. The
// meeting commands name these as their own (commands/meetings.hpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "qarn_core/db/db.hpp"
#include "qarn_support/result.hpp"

namespace corvane::meeting_folders {

// The log names these lines after the meeting commands, whose deletions they
// finish.
inline constexpr std::string_view kTarget = "corvane::commands::meetings";

// Removes a folder tree, trying three times 150 ms apart; a folder that is
// not there counts as removed.
qarn_support::Result<void, std::error_code> remove_dir(const std::filesystem::path& folder);

// One attempt at removing a folder tree, as `remove_dir` makes it. Tests put
// a failing one in its place (they run as root, whom folder modes do not
// stop); `replace_tree_removal` gives back the one it replaced.
using TreeRemoval = std::error_code (*)(const std::filesystem::path& folder);
TreeRemoval replace_tree_removal(TreeRemoval removal);

// Removes the folders under `meetings` named by an upper-case meeting id that
// has no meeting row, and gives how many went. Run once at start-up, before
// any command can reach the library; it never fails, it logs.
std::size_t sweep_deleted(const qarn_core::Db& db, const std::filesystem::path& data_dir);

}  // namespace corvane::meeting_folders
