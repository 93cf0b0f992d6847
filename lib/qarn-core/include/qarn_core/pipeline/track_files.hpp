// The file steps of a recorded meeting's tracks, each blocking and meant for
// the blocking-work pool: preparing a track (repairing the recorder's WAV and
// encoding it to FLAC, or taking an earlier run's FLAC), the length of an
// audio file, the microphone audio with the far side turned down, and the
// final clean-up that deletes a track's WAV only once its FLAC provably holds
// every sample and is on stable storage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "qarn_core/library/error.hpp"
#include "qarn_core/pipeline/files.hpp"
#include "qarn_core/repo/tracks.hpp"

namespace qarn_core::pipeline {

inline constexpr std::string_view kMixFile = "mix.flac";
inline constexpr std::uint32_t kTrackRate = 16000;

// "mic.wav"/"mic.flac" or "system.wav"/"system.flac"; only the recorded kinds.
struct TrackFileNames {
  std::string_view wav;
  std::string_view flac;
};
TrackFileNames track_file_names(repo::TrackKind kind);

// One usable track of a recorded meeting.
struct Prepared {
  repo::TrackKind kind = repo::TrackKind::Mic;
  std::filesystem::path flac;
  // What later steps read: the WAV when it existed, else the FLAC.
  std::filesystem::path audio;
  // The WAV and its sample count, when the track came from its WAV.
  std::optional<std::pair<std::filesystem::path, std::uint64_t>> wav;
  std::uint64_t duration_ms = 0;
};

// The track of `kind` in `folder`, or none when it has no audio. A WAV is
// repaired and encoded to FLAC (an empty WAV is left alone with a warning); a
// FLAC alone gives its length from its header.
Result<std::optional<Prepared>> prepare_track(const std::filesystem::path& folder, repo::TrackKind kind);

// The length of a WAV or FLAC file from its header; NoAudio "{} holds no
// audio" when it cannot be read or is empty.
Result<std::int64_t> audio_length_ms(const std::filesystem::path& path);

// Writes to `out` (a WAV) the microphone track with the stretches that only
// carry the far side of the call turned down (qarn_audio/bleed.hpp), so the
// remote speakers are not heard a second time from the microphone. Both
// transcription and speaker re-detection read the microphone this way.
Result<void> write_masked_mic(const std::filesystem::path& mic, const std::filesystem::path& system,
                              const std::filesystem::path& out);

// Deletes the WAV only when the FLAC states exactly `samples` at 16 kHz and
// could be synced to disk; otherwise it keeps the WAV and logs why. Never
// fails: a kept WAV is looked at again by the meeting's next run.
void remove_wav_if_encoded(const std::filesystem::path& wav, const std::filesystem::path& flac, std::uint64_t samples);

}  // namespace qarn_core::pipeline
