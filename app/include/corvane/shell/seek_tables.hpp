// Seek tables for the library's older recordings. A recording written before
// the FLAC writer gave its files one has none, and the page's player finds a
// far moment of it only by reading it from its start, which the recordings'
// server paces: minutes for the middle of a three-hour meeting. Each such
// file is given one, once: by a background pass over the library at start,
// newest meeting first, on a thread that yields to the window and to a
// recording; and a file a meeting page opens at once, on a thread of its own
// at the page's priority, while the pass waits (a person may have pressed
// Play already). A recording reached through a link (moved to another disk)
// is played as it is: it is neither written beside what it names nor
// copied back into the library.
// The page never waits for a table: it is told the file is not ready to
// play yet, and the meeting is announced as changed once it is, so that the
// player never reads a file while it is replaced.
//
// A file that can never be given one (its frames end before its header
// says, a frame damaged, not a FLAC file) is noted beside it, in
// "<name>.no-seek-table", and is not read again for one while it stays as
// it was; the note keeps the length its frames play and, for one cut short,
// the points of a table of its frames, which the recordings' server sends
// the player with the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace corvane::seek_tables {

inline constexpr std::string_view kTarget = "corvane::seek_tables";
inline constexpr std::string_view kThread = "seek-tables";
inline constexpr std::string_view kOpenedThread = "seek-tables-now";
inline constexpr std::string_view kNoteSuffix = ".no-seek-table";

// Gives `recording` a seek table when it has none, on the calling thread; a
// file it cannot be given one (damaged, unwritable, no room) is logged and
// left as it was. A file is worked on by one caller at a time, the others
// waiting for it; whether a table was added.
bool ensure(const std::filesystem::path& recording);

// What a page can do with a recording now.
struct Playable {
  // False while the file waits for its table: `when_ready` is called (on
  // the pass's thread) once it has one, or once it is found not to get one.
  bool ready = true;
  // The length a file that can never get a table plays, where its header
  // says more.
  std::optional<std::int64_t> playable_ms;
};

// Reads only `recording`'s header (or its note): a file without a table is
// put first among the files pages opened, worked on a thread started by the
// caller (so at its priority) unless one runs. A file tried already by this
// process and left without one plays as it is.
Playable prepare(const std::filesystem::path& recording, std::function<void()> when_ready);

// The recordings the pages play (each finished or failed meeting's mix, or
// its tracks when it has none), newest meeting first, on a database
// connection of its own; how many were given a table. The tracks beside a
// mix are left as they are: read whole by the pipeline only, they need no
// table, and copying them would double what the pass writes.
std::size_t run_pass(const std::filesystem::path& db_path, const std::filesystem::path& data_dir);

// Queues the library's recordings behind whatever a page asked for, on the
// thread "seek-tables"; a failure to start the thread is logged.
void spawn(std::filesystem::path db_path, std::filesystem::path data_dir);

// The free space the guard reads; tests put one in place of the disk's.
// Gives back the one it replaced.
using FreeBytes = std::optional<std::uint64_t> (*)(const std::filesystem::path& folder);
FreeBytes replace_free_bytes(FreeBytes free_bytes);

}  // namespace corvane::seek_tables
