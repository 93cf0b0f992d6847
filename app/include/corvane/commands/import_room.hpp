// Room on the library's disk for what an import brings in: a copy or a
// decoded recording is refused before its first byte when the disk cannot
// hold it, and a write that still runs out of room says the disk is full.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/recording/disk.hpp"
#include "qarn_support/result.hpp"

namespace corvane::commands::import {

inline constexpr std::string_view kDiskFullOnImport =
    "The disk that holds the library is full, so the recording could not be brought into the app's folder. It can "
    "be imported again once there is room.";

// Beyond the recording's own bytes: the library's database and log, and the
// transcription's first files, are written right after it.
inline constexpr std::uint64_t kRoomBeside = 16 * disk::kMiB;

// The free bytes on the volume of a folder; `corvane::disk::probe` outside
// tests.
using FreeSpace = std::function<qarn_support::Result<std::uint64_t, std::string>(const std::filesystem::path&)>;
FreeSpace disk_free_space();

// The bytes a decode to 16 kHz mono 16-bit WAV writes for `source` (its
// `window` only, when given), as far as its container tells its length; the
// file's own size when it does not.
std::uint64_t decoded_bytes(const std::filesystem::path& source,
                            const std::optional<std::pair<std::int64_t, std::int64_t>>& window);

// What the probe of a file tells: its frames, when its container tells its
// length, and its rate.
using Probed = std::pair<std::optional<std::uint64_t>, std::uint32_t>;

// The same for a whole file already probed as `probed`.
std::uint64_t decoded_bytes(const Probed& probed, const std::filesystem::path& source);

// What transcribing a recording of `decoded` bytes (`decoded_bytes`) writes
// beside it: the 16 kHz WAV the recogniser reads and the two FLACs kept of
// it, each counted at the WAV's size, which a FLAC of it never much exceeds.
std::uint64_t processing_bytes(std::uint64_t decoded);

// The same for a recording of two decoded tracks: each track's FLAC, counted
// at its WAV's size, and the mix and the recogniser's WAV, each at most the
// longer track's.
std::uint64_t processing_bytes(std::uint64_t mic, std::uint64_t system);

// None when `folder`'s disk holds `bytes` and `kRoomBeside` more (or its free
// space cannot be read), else the sentence saying what is needed and what is
// free, logged for the meeting.
std::optional<std::string> room_refusal(const std::filesystem::path& folder, std::uint64_t bytes,
                                        const FreeSpace& free_space, std::string_view meeting_id);

// The size of the file at `path`; 0 when it cannot be read.
std::uint64_t size_or_zero(const std::filesystem::path& path);

// Copies the recording `source`, which decodes to `decoded` bytes
// (`decoded_bytes`), into `folder` (made when missing) as `file_name`, which
// must not be there yet, unless `room_refusal` refuses the copy and what its
// transcription writes; answers the copy's path. A copy that fails leaves
// nothing behind and says whether the disk was full.
qarn_support::Result<std::filesystem::path, std::string> copy_in(const std::filesystem::path& source,
                                                                const std::filesystem::path& folder,
                                                                std::string_view file_name, std::uint64_t decoded,
                                                                const FreeSpace& free_space = disk_free_space());

}  // namespace corvane::commands::import
