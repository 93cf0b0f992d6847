// The mix of a recording: every track summed at -3 dB into one FLAC file,
// which the front end plays back as the meeting's audio ("mix.flac").
#pragma once

#include <filesystem>
#include <vector>

#include "qarn_audio/error.hpp"

namespace qarn_audio::mix {

// -3 dB: two full-scale tracks in phase sum to about 1.416 and clip, but
// speakers who rarely overlap keep most of their level.
inline constexpr float kTrackGain = 0.70794576f;

// Mixes the tracks (any format the audio reader takes, all at one sample rate)
// to the length of the longest. Reads and writes blocks of 4,096 samples, so
// memory does not grow with the meeting's length.
Result<void> write_mix(const std::vector<std::filesystem::path>& tracks, const std::filesystem::path& output);

}  // namespace qarn_audio::mix
