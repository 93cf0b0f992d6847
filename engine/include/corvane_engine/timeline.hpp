// Time inside the engine: all audio is 16 kHz mono, sample indexes become
// milliseconds by integer division, and the toolkit's seconds become
// milliseconds rounded half away from zero.
#pragma once

#include <cmath>
#include <cstdint>

namespace corvane_engine {

inline constexpr std::uint32_t kSampleRate = 16000;

inline std::uint64_t samples_to_ms(std::uint64_t samples) { return samples * 1000 / kSampleRate; }

// Milliseconds as a double, so callers clamp before converting.
inline double seconds_to_ms(double seconds) { return std::round(seconds * 1000.0); }

}  // namespace corvane_engine
