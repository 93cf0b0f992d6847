// Seek tables for the library's older recordings. A recording written before
// the FLAC writer gave its files one has none, and the page's player finds a
// far moment of it only by reading it from its start, which the recordings'
// server paces: minutes for the middle of a three-hour meeting. Each such
// file is given one, once: by a background pass over the library at start,
// newest meeting first, and before a meeting page is given the file it
// plays, so that the player never reads a file while it is replaced.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvane::seek_tables {

inline constexpr std::string_view kTarget = "corvane::seek_tables";
inline constexpr std::string_view kThread = "seek-tables";

// Gives `recording` a seek table when it has none; a file it cannot be given
// one (damaged, unwritable) is logged and left as it was. A file is worked
// on by one caller at a time, the others waiting for it; whether a table
// was added.
bool ensure(const std::filesystem::path& recording);

// The recordings the pages play (each finished or failed meeting's mix, or
// its tracks when it has none), newest meeting first, on a database
// connection of its own; how many were given a table. The tracks beside a
// mix are left as they are: read whole by the pipeline only, they need no
// table, and copying them would double what the pass writes.
std::size_t run_pass(const std::filesystem::path& db_path, const std::filesystem::path& data_dir);

// Runs the pass once on the thread "seek-tables"; a failure to start the
// thread is logged.
void spawn(std::filesystem::path db_path, std::filesystem::path data_dir);

}  // namespace corvane::seek_tables
