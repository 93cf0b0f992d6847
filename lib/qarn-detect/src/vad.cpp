#include "qarn_detect/vad.hpp"

#include <algorithm>
#include <cmath>

namespace qarn_detect::vad {
namespace {

constexpr float kSilenceDb = -100.0F;

}  // namespace

float level_db(std::span<const float> frame) {
  if (frame.empty()) return kSilenceDb;
  double sum = 0.0;
  for (float sample : frame) sum += static_cast<double>(sample) * static_cast<double>(sample);
  const double mean = sum / static_cast<double>(frame.size());
  if (mean == 0.0) return kSilenceDb;
  return static_cast<float>(std::max(20.0 * std::log10(std::sqrt(mean)), static_cast<double>(kSilenceDb)));
}

bool EnergyVad::push(std::span<const float> frame) {
  const float level = level_db(frame);
  last_db = level;
  const float threshold = std::max(floor_db + margin_db, min_db);
  const float difference = level - floor_db;
  const float rate = level < floor_db ? fall : level > threshold ? rise_speech : rise_quiet;
  floor_db = std::max(floor_db + difference * rate, kSilenceDb);
  if (level > threshold) {
    hang_left = hangover_frames;
    return true;
  }
  if (hang_left == 0) return false;
  --hang_left;
  return true;
}

}  // namespace qarn_detect::vad
