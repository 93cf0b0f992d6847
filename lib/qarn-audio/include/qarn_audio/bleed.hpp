// The bleed mask of a call recording: the stretches of the microphone track
// that only carry the far side of the call, picked up from the loudspeakers.
// The pipeline writes the microphone with those stretches turned down by
// 30 dB ("mic.asr.wav") and hands that to the speech engine, so the remote
// speakers are not transcribed a second time from the microphone.
//
// Bleed is found on coarse energy envelopes (one RMS value per 20 ms): each
// second of the microphone is correlated with the system audio at delays of
// 0 to 260 ms. A second is masked when its best delay correlates strongly,
// the microphone is not clearly louder (a voice in the room), and a
// neighbouring second agrees on the delay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "qarn_audio/error.hpp"

namespace qarn_audio::bleed {

inline constexpr std::uint32_t kWindowMs = 20;
// Windows per decision block: one second.
inline constexpr std::size_t kBlockWindows = 50;
// Delays tried, in windows: 0 to 13 (0 to 260 ms).
inline constexpr std::size_t kLags = 14;
inline constexpr double kMinCorrelation = 0.8;
// 6 dB in power: a microphone louder than this over the delayed system audio
// carries a voice of its own.
inline constexpr double kMaxPowerRatio = 3.9810717055349722;
// -30 dB, reached over a 10 ms ramp inside each edge of a masked run.
inline constexpr float kFloorGain = 0.031622767f;
inline constexpr float kRampDepth = 0.96837723f;
inline constexpr std::uint32_t kRampMs = 10;

// RMS energy of a track per 20 ms window (a final partial window counts over
// the frames it has).
struct Envelope {
  std::vector<double> values;
  std::uint32_t sample_rate = 0;

  static Result<Envelope> from_file(const std::filesystem::path& path);
};

// One byte per microphone window: 1 masked, 0 kept.
using Mask = std::vector<std::uint8_t>;

// Microphone first. Refuses envelopes of different rates; the system envelope
// is cut or padded with silence to the microphone's length.
Result<Mask> mask_envelopes(const Envelope& mic, const Envelope& system);
// Both lists of equal length.
Mask mask_from(std::span<const double> mic, std::span<const double> system);
// The delay (in windows) by which the microphone follows the system audio in
// the block [first, end), when the block is bleed at all.
std::optional<std::size_t> candidate_lag(std::span<const double> mic, std::span<const double> system,
                                         std::size_t first, std::size_t end);

// Writes the microphone track as 16-bit mono WAV with the masked windows
// turned down; returns the number of samples written.
Result<std::uint64_t> write_masked(const std::filesystem::path& mic_track, const Mask& mask,
                                   const std::filesystem::path& output);

}  // namespace qarn_audio::bleed
