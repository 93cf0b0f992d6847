// The room processing a meeting writes (see room.hpp).
#include "qarn_core/pipeline/room.hpp"

#include <algorithm>
#include <system_error>

#include "qarn_audio/import.hpp"
#include "qarn_audio/wav.hpp"
#include "qarn_core/pipeline/files.hpp"
#include "qarn_core/pipeline/track_files.hpp"
#include "qarn_support/saturating.hpp"

namespace qarn_core::pipeline::room {
namespace {

namespace fs = std::filesystem;
using qarn_support::saturating_add;

// A decode writes what a recording's track holds: one channel, two bytes a
// sample.
constexpr std::uint64_t kDecodedBytesPerSecond = qarn_audio::wav::kTrackRate * 2;
constexpr std::uint64_t kWavHeader = qarn_audio::wav::kHeaderBytes;

// A recorded track as its decode: the recorder's WAV is one already; a FLAC
// an earlier run kept of it by its length.
std::uint64_t recorded_track_bytes(const fs::path& folder, repo::TrackKind kind) {
  const auto names = track_file_names(kind);
  if (const auto wav = size_or_zero(folder / names.wav); wav > 0) return wav;
  std::error_code ec;
  if (!fs::exists(folder / names.flac, ec)) return 0;
  const auto length = audio_length_ms(folder / names.flac);
  return length ? decoded_bytes_of_ms(*length) : 0;
}

std::uint64_t imported_bytes(const fs::path& folder, const std::vector<repo::Track>& tracks) {
  auto mixed = std::ranges::find_if(tracks, [](const repo::Track& t) { return t.kind == repo::TrackKind::Mixed; });
  if (mixed == tracks.end()) return 0;
  // An earlier run's FLAC is reread rather than decoded again, but counting
  // it as the decode keeps the reckoning one rule.
  if (mixed->duration_ms) return decoded_bytes_of_ms(*mixed->duration_ms);
  auto source = safe_join(folder, mixed->file);
  if (!source) return 0;
  return decoded_bytes(*source, std::nullopt);
}

}  // namespace

std::uint64_t decoded_bytes_of_ms(std::int64_t ms) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)) * kDecodedBytesPerSecond / 1000 + kWavHeader;
}

std::uint64_t decoded_bytes(const fs::path& source, const std::optional<std::pair<std::int64_t, std::int64_t>>& window) {
  if (window) return decoded_bytes_of_ms(window->second - window->first);
  auto probed = qarn_audio::import::probe(source);
  // An unreadable file is refused by the decode itself, with its own words.
  if (!probed) return 0;
  return decoded_bytes(*probed, source);
}

std::uint64_t decoded_bytes(const Probed& probed, const fs::path& source) {
  const auto [frames, rate] = probed;
  if (!frames || rate == 0) return size_or_zero(source);
  return *frames * kDecodedBytesPerSecond / rate + kWavHeader;
}

std::uint64_t processing_bytes(std::uint64_t decoded) {
  return saturating_add(decoded, saturating_add(decoded, decoded));
}

std::uint64_t processing_bytes(std::uint64_t mic, std::uint64_t system) {
  const std::uint64_t longer = std::max(mic, system);
  return saturating_add(saturating_add(mic, system), saturating_add(longer, longer));
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

std::uint64_t to_process(const fs::path& folder, bool imported, const std::vector<repo::Track>& tracks) {
  if (imported) return saturating_add(processing_bytes(imported_bytes(folder, tracks)), kBeside);
  const std::uint64_t mic = recorded_track_bytes(folder, repo::TrackKind::Mic);
  const std::uint64_t system = recorded_track_bytes(folder, repo::TrackKind::System);
  const std::uint64_t audio = mic > 0 && system > 0 ? processing_bytes(mic, system) : processing_bytes(mic + system);
  return saturating_add(audio, kBeside);
}

}  // namespace qarn_core::pipeline::room
