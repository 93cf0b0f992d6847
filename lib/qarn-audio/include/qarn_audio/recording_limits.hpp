// What real recordings stay within, so that a damaged or hostile file is
// refused instead of being taken at its word: the sample rates recorders use,
// and the least data a second of audio can be stored in. The file readers
// and the 16 kHz converter check a stream's rate here; the file reader checks
// a decoded stream's length against its file's size here.
#pragma once

#include <cstdint>

#include "qarn_audio/error.hpp"

namespace qarn_audio {

// Telephone speech is 8 kHz and nothing recorded goes below 4 kHz; 384 kHz is
// the top rate of studio converters. A rate outside these is a damaged
// header, and taking it at its word makes the 16 kHz conversion blow a small
// file up into hours of samples.
inline constexpr std::uint32_t kLowestSampleRate = 4'000;
inline constexpr std::uint32_t kHighestSampleRate = 384'000;

// The fewest bits a second of real audio takes in a file, container included.
// Digital silence is the most compact audio there is: the flac tool stores it
// in about 400 bit/s at 16 kHz and 105 bit/s at 4 kHz (93 with its largest
// streamable blocks); Vorbis, AAC, Opus and MP3 need more. A third of the
// smallest leaves room for encoders not measured, yet stops a damaged file or
// one made of timestamp jumps from turning kilobytes into days of audio.
inline constexpr std::uint64_t kLowestBitsPerSecond = 32;

// An Unsupported error naming the rate when no recording uses it.
[[nodiscard]] Result<void> check_sample_rate(std::uint32_t rate);

// A Decode error when `frames` at `rate` are more audio than a file of
// `file_bytes` can hold at the lowest bit rate above.
[[nodiscard]] Result<void> check_plausible_length(std::uint64_t frames, std::uint32_t rate, std::uint64_t file_bytes);

}  // namespace qarn_audio
