// The resampler's designed response: a 256-point windowed sinc (squared
// Blackman-Harris window) tabulated at 1/128 of an input frame, read between
// table positions with a cubic through four of them. The phase tables the
// filter runs on are built from it; the tests use it as their reference.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "qarn_audio/resample.hpp"

namespace qarn_audio::resample::design {

inline constexpr std::int64_t kHalf = kSincLength / 2;
// Table positions per input frame.
inline constexpr std::int64_t kOversampling = 128;

// kOversampling rows of kSincLength weights: row s, point p weighs input frame
// i - 127 + p for the position i + s/128. Unit gain at DC on average over the rows.
std::vector<double> oversampled_table(std::uint32_t rate);

// The weights of the four table positions around one that lies `frac` (0..1)
// of the way from the second to the third.
std::array<double, 4> cubic_weights(double frac);

// One output reaches the input frames whole - 128 .. whole + 129 around its
// position whole + num/den: the cubic spans four table positions, which may
// straddle a frame on either side.
inline constexpr std::int64_t kFirstReach = -kHalf;
inline constexpr std::int64_t kReach = kSincLength + 2;

// The weights of the input frames `first_offset`, `first_offset` + 1, ...
// relative to `whole` for the position whole + num/den (num <= den). Frames
// the filter does not reach get 0.
void weights_at(std::span<const double> table, std::uint64_t num, std::uint64_t den, std::int64_t first_offset,
                std::span<double> weights);

}  // namespace qarn_audio::resample::design
