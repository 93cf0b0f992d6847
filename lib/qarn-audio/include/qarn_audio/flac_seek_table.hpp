// A seek table for a FLAC file that has none: the meetings' recordings
// written before the FLAC writer gave its files one, which a player can only
// find a moment of by reading them from their start.
//
// The file is written anew beside the recording (its name followed by
// ".seek-table.part"): "fLaC", its own metadata blocks as they are, a
// SEEKTABLE as the last of them, then its frames byte for byte; synced, then
// renamed over the recording. A pass cut off anywhere leaves the recording
// as it was, and at most the part, which the next pass removes and writes
// afresh. Anything else at the part's name (a link, a folder) is never
// followed nor removed: the file is refused.
//
// The recording is read once, its frames copied as they are scanned, and
// neither it nor the part is left in the page cache: the pass runs beside
// a recording and the window, whose files the cache is for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "qarn_audio/error.hpp"
#include "qarn_audio/flac.hpp"

namespace qarn_audio::flac {

// Whether the file had to be given a seek table.
enum class SeekTable { AlreadyThere, Added };

// Whether a FLAC file has a seek table, from its metadata blocks alone.
Result<bool> has_seek_table(const std::filesystem::path& path);
// The same of a file open for reading; its offset is left where it was.
Result<bool> has_seek_table(int fd);

// How far a player reads at most to reach a moment of a FLAC file from the
// seek point before it: the widest stretch of its frames between two of
// its points, or from the last to the file's end, and the sound that
// stretch holds. Nothing of a file without a seek table.
struct SeekReach {
  bool seek_table = false;
  std::uint64_t widest_bytes = 0;
  double widest_seconds = 0;
};
Result<SeekReach> seek_reach(int fd);

// A frame a seek can start from: its first sample, where it starts after the
// metadata, and how many samples it holds.
struct SeekPoint {
  std::uint64_t sample = 0;
  std::uint64_t offset = 0;
  std::uint32_t samples = 0;
  bool operator==(const SeekPoint&) const = default;
};

// The start of a file cut short as a player should read it, the file's own
// bytes following it from just after STREAMINFO (`kHeaderBytes`): the
// marker and STREAMINFO, its total samples set to what the frames play
// (`playable_ms`), then a SEEKTABLE of `points` (the frames' own, found
// when the file was refused a table). Such a file can never be given a
// table of its own, and a player finds a moment of a file without one by
// reading every frame from the last it has seen, from the file's start
// for a page opened at the moment. Nothing when the header claims no more
// than the frames play (or no length at all), or there are no points.
Result<std::optional<std::vector<std::uint8_t>>> start_as_played(int fd, std::uint64_t playable_ms,
                                                                  std::span<const SeekPoint> points);

// Reads only the metadata block headers of a file that has a seek table.
// Other FLAC files are read whole, frame by frame (their audio is not
// decoded); one that is not a finished, whole FLAC stream (a frame damaged,
// the stream cut short, totals unknown) is refused and left as it is, as is
// one that changed while it was read.
//
// What a refused file was found to hold: the length its frames play when
// they end before its STREAMINFO says (a writer cut off by a crash or a
// full disk), which is what a player can play of it.
struct Refused {
  std::optional<std::uint64_t> playable_ms;
  // With `playable_ms`, the seek points of the frames it holds, as a table
  // would hold them.
  std::vector<SeekPoint> points;
  // The caller's `go_on` said to stop: the file is as it was, unjudged.
  bool stopped = false;
};

// Asked before each read of the recording's frames, on the calling thread;
// false stops the work (the part is removed). It may wait before it
// answers, holding the work where it is.
using GoOn = std::function<bool()>;

// Only a regular file reached without a link is read or replaced: a link's
// part would be renamed over the link and copy the file it names into the
// link's folder.
Result<SeekTable> add_seek_table(const std::filesystem::path& path, Refused* refused = nullptr,
                                 const GoOn& go_on = {});

// Called after the part is written and before it is checked against the
// recording and renamed over it; tests put one in place to change the
// recording there. Gives back the one it replaced.
using BeforePlacing = void (*)(const std::filesystem::path& recording);
BeforePlacing replace_before_placing(BeforePlacing hook);

}  // namespace qarn_audio::flac
