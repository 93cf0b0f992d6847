#include "qarn_core/pipeline/track_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "qarn_audio/bleed.hpp"
#include "qarn_audio/flac.hpp"
#include "qarn_audio/wav.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_log/log.hpp"
#include "pipeline/log_target.hpp"

namespace qarn_core::pipeline {
namespace {

bool file_exists(const std::filesystem::path& path) {
  // Any error reading the metadata counts as absence.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string pair_text(const std::optional<std::pair<std::uint64_t, std::uint32_t>>& pair) {
  return pair ? fmt::format("({}, {})", pair->first, pair->second) : std::string("None");
}

// Opens the file and flushes it to stable storage; the system error otherwise.
std::error_code sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code ec;
  if (::fsync(fd) != 0) ec = {errno, std::system_category()};
  ::close(fd);
  return ec;
}

}  // namespace

TrackFileNames track_file_names(repo::TrackKind kind) {
  if (kind == repo::TrackKind::System) return {"system.wav", "system.flac"};
  return {"mic.wav", "mic.flac"};
}

Result<std::int64_t> audio_length_ms(const std::filesystem::path& path) {
  auto length = qarn_engine_proto::audio_len(path);
  if (!length || length->count() <= 0) return fail(Error::no_audio(fmt::format("{} holds no audio", path.string())));
  return static_cast<std::int64_t>(length->count());
}

Result<std::optional<Prepared>> prepare_track(const std::filesystem::path& folder, repo::TrackKind kind) {
  const auto names = track_file_names(kind);
  Prepared track;
  track.kind = kind;
  track.flac = folder / names.flac;
  const auto wav = folder / names.wav;
  if (file_exists(wav)) {
    const auto samples = QARN_TRY(qarn_audio::wav::repair(wav));
    if (samples == 0) {
      qarn_log::warn(kLogTarget, "{} holds no audio", wav.string());
      return std::optional<Prepared>();
    }
    QARN_CHECK(qarn_audio::flac::encode_wav(wav, track.flac));
    track.audio = wav;
    track.wav = std::pair(wav, samples);
    track.duration_ms = samples * 1000 / kTrackRate;
    return std::optional<Prepared>(std::move(track));
  }
  if (file_exists(track.flac)) {
    const auto length = QARN_TRY(audio_length_ms(track.flac));
    track.audio = track.flac;
    track.duration_ms = static_cast<std::uint64_t>(length);
    return std::optional<Prepared>(std::move(track));
  }
  return std::optional<Prepared>();
}

Result<void> write_masked_mic(const std::filesystem::path& mic, const std::filesystem::path& system,
                              const std::filesystem::path& out) {
  auto mic_envelope = QARN_TRY(qarn_audio::bleed::Envelope::from_file(mic));
  auto system_envelope = QARN_TRY(qarn_audio::bleed::Envelope::from_file(system));
  auto mask = QARN_TRY(qarn_audio::bleed::mask_envelopes(mic_envelope, system_envelope));
  QARN_CHECK(qarn_audio::bleed::write_masked(mic, mask, out));
  return {};
}

void remove_wav_if_encoded(const std::filesystem::path& wav, const std::filesystem::path& flac, std::uint64_t samples) {
  const auto stated = qarn_engine_proto::flac_samples(flac);
  const std::pair<std::uint64_t, std::uint32_t> expected(samples, kTrackRate);
  if (stated != expected) {
    qarn_log::warn(kLogTarget, "keeping {}: its FLAC states {} (samples, Hz), expected {}", wav.string(),
                   pair_text(stated), pair_text(expected));
    return;
  }
  if (auto ec = sync_file(flac)) {
    qarn_log::warn(kLogTarget, "keeping {}: cannot sync {}: {}", wav.string(), flac.string(), ec.message());
    return;
  }
  std::error_code ec;
  if (!std::filesystem::remove(wav, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) qarn_log::warn(kLogTarget, "cannot remove {}: {}", wav.string(), ec.message());
}

}  // namespace qarn_core::pipeline
