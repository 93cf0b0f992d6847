// The note beside a recording that can never be given a seek table: the
// file it was written for (so a file written again is read again), the
// length its frames play and their seek points. Read by the seek-table
// pass, a page's opening, and the recordings' server at each answer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "qarn_audio/flac_seek_table.hpp"

namespace corvane::seek_tables {

// What a file is, as far as its note goes: the same file, unchanged.
struct Identity {
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const std::filesystem::path& file);
Identity identity_of(const struct stat& facts);

// A note: the file it was written for, the length it plays (0: as its
// header says) and, for one whose frames end early, their seek points,
// with which the recordings' server gives the player the table the file
// cannot have.
struct Note {
  Identity file;
  std::int64_t playable_ms = 0;
  std::vector<qarn_audio::flac::SeekPoint> points;
  // Written before notes kept the points: the file is read once more.
  bool lacks_points() const { return playable_ms > 0 && points.empty(); }
};

// The note of the file as it is now, if it has one.
std::optional<Note> current_note(const std::filesystem::path& recording, const std::optional<Identity>& now);

// A note that cannot be written is logged: the file is read again next time.
void write_note(const std::filesystem::path& recording, const Identity& file,
                std::optional<std::uint64_t> playable_ms, std::span<const qarn_audio::flac::SeekPoint> points = {});

}  // namespace corvane::seek_tables
