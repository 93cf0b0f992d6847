// The room on the disk that processing a meeting writes, reckoned before a
// byte of it is written: an import weighs it before it brings a recording
// in, and a meeting whose processing ran out of room waits until the disk
// has it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "qarn_core/repo/tracks.hpp"

namespace qarn_core::pipeline::room {

inline constexpr std::uint64_t kMiB = 1'048'576;
// Beyond the audio: the library's database and log, and the transcription's
// first files, are written beside it.
inline constexpr std::uint64_t kBeside = 16 * kMiB;

// The bytes a decode to 16 kHz mono 16-bit WAV writes for `ms` of audio.
std::uint64_t decoded_bytes_of_ms(std::int64_t ms);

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

// The size of the file at `path`; 0 when it cannot be read.
std::uint64_t size_or_zero(const std::filesystem::path& path);

// The free bytes processing the meeting in `folder` asks for, `kBeside`
// included: an import's by its mixed track among `tracks`, a recording's by
// the tracks its recorder wrote. Audio that cannot be read counts as none.
// Blocking.
std::uint64_t to_process(const std::filesystem::path& folder, bool imported, const std::vector<repo::Track>& tracks);

}  // namespace qarn_core::pipeline::room
