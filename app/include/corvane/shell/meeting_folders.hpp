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

// The name a meeting's folder takes while the meeting is deleted,
// "<ID>.deleting". A rename takes no room on the disk, so a delete gives the
// folder this name before it removes anything: for as long as the meeting's
// rows stay (a full disk may keep them), the meeting shows as being deleted
// and the next start finishes the delete. No reader of the meetings folder
// takes it for a meeting's folder.
std::filesystem::path deleting_dir(const std::filesystem::path& meeting_folder);
// Gives the meeting's folder that name, or finds it there already (a
// delete tried again finds the mark the first one left); whether the mark
// is there. Whatever else holds the name is taken away first, never
// followed: a file or link is removed, and an older mark's folder (its
// meeting's folder came back since) is removed with what it holds, so the
// recordings freed are always the meeting's own.
qarn_support::Result<void, std::error_code> mark_deleting(const std::filesystem::path& meeting_folder);
// Whether the meeting's delete is under way: its folder has the name above.
bool being_deleted(const std::filesystem::path& data_dir, std::string_view meeting_id);
// Removes what a folder holds and keeps the folder: the recordings of a
// meeting being deleted free their room while its mark stays. What cannot be
// removed is logged and left for the folder's own removal. A link is not
// followed: what it names is never the library's to remove.
void free_contents(const std::filesystem::path& folder);

// Finishes the deletes that stopped after their meeting's folder took its
// "<ID>.deleting" name: its recordings freed first, so the meeting's rows
// find room to go, then the folder. Run once at start-up before the sweep;
// a delete that still cannot finish is logged and stays marked. A link under
// such a name marks a meeting whose folder was a link: the meeting's rows go
// and the link with them, never what it names. A file under such a name is
// removed. Gives how many were finished.
std::size_t finish_deletes(const qarn_core::Db& db, const std::filesystem::path& data_dir);

// Removes the folders under `meetings` named by an upper-case meeting id that
// has no meeting row, and gives how many went. Run once at start-up, before
// any command can reach the library; it never fails, it logs.
std::size_t sweep_deleted(const qarn_core::Db& db, const std::filesystem::path& data_dir);

}  // namespace corvane::meeting_folders
