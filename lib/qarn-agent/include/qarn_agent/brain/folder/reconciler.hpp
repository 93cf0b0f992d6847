// The notes folder reconciler: what keeps the folder in step with the
// library without being asked. A turn reads a cheap fingerprint of the
// library and runs a pass only when it, the folder mode or the folder path
// changed since the last clean pass, or when that pass left pages unwritten.
// A pass checks the folder, gathers the library's data and runs the writer
// pass; its outcome becomes the status the brain commands show. The loop
// that runs the turns is in reconciler_loop.hpp.
//
// Everything here blocks; callers run it on the blocking pool. One
// process-wide lock keeps two passes (the loop's and a rebuild) from
// overlapping.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "qarn_agent/brain/folder/report.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_agent::brain::folder {

using settings::FolderSetting;

inline constexpr std::string_view kNoFolder = "No brain folder is set up.";

// What the brain commands show of the folder.
struct FolderStatus {
  // When the last pass that ran to its end finished, Unix ms.
  std::optional<std::int64_t> last_sync_at;
  // The current problem in words for the user; none after a clean pass.
  std::optional<std::string> last_error;
  // Pages the folder holds after the last pass that ran to its end.
  std::uint64_t pages = 0;
  friend bool operator==(const FolderStatus&, const FolderStatus&) = default;
};

// What the loop remembers of the last clean pass.
struct CleanPass {
  FolderSetting folder;
  std::string fingerprint;
  friend bool operator==(const CleanPass&, const CleanPass&) = default;
};

// The outcome of one turn: nothing to change, forget the last clean pass
// (so the next turn with a folder runs a pass), or a clean pass to remember.
struct Tick {
  struct Unchanged {
    friend bool operator==(const Unchanged&, const Unchanged&) = default;
  };
  struct Reset {
    friend bool operator==(const Reset&, const Reset&) = default;
  };
  struct Synced {
    CleanPass pass;
    friend bool operator==(const Synced&, const Synced&) = default;
  };
  std::variant<Unchanged, Reset, Synced> outcome;
  friend bool operator==(const Tick&, const Tick&) = default;
};

// One turn of the loop, with the memory of the last clean pass.
Tick tick(const qarn_core::Db& db, const std::filesystem::path& data_dir, const std::optional<CleanPass>& last);

// Counts and stamps of the tables the pages are made from; equal texts mean
// nothing a page shows has changed (transcripts aside: they are stamped
// page by page).
qarn_core::Result<std::string> fingerprint(const qarn_core::Db& db);

// One pass into the folder of `folder`. Holds the pass lock throughout.
// `after_page`, when given, is told every page the pass has written.
qarn_core::Result<ReconcileReport> reconcile_with(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                                                 const FolderSetting& folder, bool rebuild,
                                                 const AfterPage& after_page = {});

// A pass now, whatever changed, every transcript page re-examined; waits for
// a pass that is running. Invalid "No brain folder is set up." without one.
qarn_core::Result<ReconcileReport> rebuild_now(const qarn_core::Db& db, const std::filesystem::path& data_dir);

// Refuses a folder that must never be filled with pages: not a full path,
// the top of a drive, the home folder, the app's data folder.
qarn_core::Result<void> check_root(const std::filesystem::path& root, const std::filesystem::path& data_dir);
// The path with "." and ".." resolved in its text and the links of its
// deepest existing part followed.
std::filesystem::path normalize(const std::filesystem::path& path);
// Equal ignoring letter case, as a file system blind to case sees them.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Stores a pass's outcome as the status.
void record(const qarn_core::Result<ReconcileReport>& outcome);
FolderStatus status();
// The sentence the status shows for a failed pass.
std::string user_text(const qarn_core::Error& error);
// The sentences for pages left alone and pages not written; none when both
// lists are empty.
std::optional<std::string> page_messages(const ReconcileReport& report);

// Wakes the loop: its next turn starts now, or right after the running one.
// Never blocks; several wake-ups before the loop looks count as one.
void poke();

}  // namespace qarn_agent::brain::folder
