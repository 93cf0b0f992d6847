// A seek table for a FLAC file that has none: the meetings' recordings
// written before the FLAC writer gave its files one, which a player can only
// find a moment of by reading them from their start.
//
// The file is written anew beside the recording (its name followed by
// ".seek-table.part"): "fLaC", its own metadata blocks as they are, a
// SEEKTABLE as the last of them, then its frames byte for byte; synced, then
// renamed over the recording. A pass cut off anywhere leaves the recording
// as it was, and at most the part, which the next pass writes over.
#pragma once

#include <filesystem>

#include "qarn_audio/error.hpp"

namespace qarn_audio::flac {

// Whether the file had to be given a seek table.
enum class SeekTable { AlreadyThere, Added };

// Whether a FLAC file has a seek table, from its metadata blocks alone.
Result<bool> has_seek_table(const std::filesystem::path& path);

// Reads only the metadata block headers of a file that has a seek table.
// Other FLAC files are read whole, frame by frame (their audio is not
// decoded); one that is not a finished, whole FLAC stream (a frame damaged,
// the stream cut short, totals unknown) is refused and left as it is, as is
// one that changed while it was read.
Result<SeekTable> add_seek_table(const std::filesystem::path& path);

}  // namespace qarn_audio::flac
