// The note beside a recording that can never be given a seek table: the
// file it was written for (so a file written again is read again) and the
// length its frames play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane::seek_tables {

// What a file is, as far as its note goes: the same file, unchanged.
struct Identity {
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const std::filesystem::path& file);

// A note: the file it was written for, and the length it plays (0: as its
// header says).
struct Note {
  Identity file;
  std::int64_t playable_ms = 0;
};

// The note of the file as it is now, if it has one.
std::optional<Note> current_note(const std::filesystem::path& recording, const std::optional<Identity>& now);

// A note that cannot be written is logged: the file is read again next time.
void write_note(const std::filesystem::path& recording, const Identity& file,
                std::optional<std::uint64_t> playable_ms);

}  // namespace corvane::seek_tables
