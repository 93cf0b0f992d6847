// Free disk space: the probe of the volume that holds a path, and the verdicts
// that keep recordings, always-on listening, model downloads and transfers
// from filling the disk, with their sentences for the user.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_support/result.hpp"

struct statvfs;

namespace corvane::disk {

inline constexpr std::string_view kTarget = "corvane::disk";

inline constexpr std::uint64_t kMiB = 1'048'576;
inline constexpr std::uint64_t kGiB = 1'073'741'824;
// A recording starts only with at least this much free.
inline constexpr std::uint64_t kStartMinimum = kGiB;
// Below this a running recording is stopped.
inline constexpr std::uint64_t kStopLimit = 200 * kMiB;
// The new files processing a meeting makes at most: its tracks' FLACs, the
// mix, the recogniser's WAV, the database's journal and temporary files.
inline constexpr std::uint64_t kFilesToProcess = 16;
// Below this a running recording shows a notice.
inline constexpr std::uint64_t kNoticeLimit = 2 * kGiB;

// Free bytes available for new files on the volume holding `path`, or the
// nearest existing folder above it. The error text says why it failed.
qarn_support::Result<std::uint64_t, std::string> probe(const std::filesystem::path& path);
// The same, none when it cannot be read.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path);

// What a volume has room for: free bytes, and new files where it counts them
// (some file systems make files without a fixed count and say none).
struct Room {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> files;
};
// The same probe, with the files; none when it cannot be read.
std::optional<Room> free_room(const std::filesystem::path& path);
// What a reading of the volume says it has room for.
Room room_of(const struct statvfs& stats);

// None, or the sentence refusing to start a recording.
std::optional<std::string> start_check(std::uint64_t free_bytes);

struct Verdict {
  enum class Kind { None, Notice, Stop };
  Kind kind = Kind::None;
  std::string sentence;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

Verdict while_recording(std::uint64_t free_bytes);

// What `room` lacks for processing a meeting that asks for `bytes` free and
// makes up to `kFilesToProcess` files; the bytes are told first. A room that
// cannot be read holds nothing back: the writes then say for themselves
// whether they found room.
qarn_core::RoomShort room_to_process(const std::optional<Room>& room, std::uint64_t bytes);

// `bytes` rounded up to what `human` shows, so that a figure of room needed
// is room enough.
std::uint64_t rounded_up(std::uint64_t bytes);

std::string always_on_message(std::uint64_t free_bytes);

// "{} MB" under 1 GiB, else GB with truncated tenths ("1.7 GB", "2 GB").
std::string human(std::uint64_t bytes);

}  // namespace corvane::disk
