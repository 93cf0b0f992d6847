// Conversion of float samples to the 16-bit samples of decoded, mixed and
// masked files. These use the full scale of 32,768 (so -1.0 reaches -32,768),
// unlike the track files written while recording.
#pragma once

#include <cmath>
#include <cstdint>

namespace qarn_audio {

inline std::int16_t to_pcm16(float value) {
  if (std::isnan(value)) return 0;
  // std::round rounds halves away from zero.
  double scaled = std::round(static_cast<double>(value) * 32768.0);
  if (scaled > 32767.0) return 32767;
  if (scaled < -32768.0) return -32768;
  return static_cast<std::int16_t>(scaled);
}

}  // namespace qarn_audio
