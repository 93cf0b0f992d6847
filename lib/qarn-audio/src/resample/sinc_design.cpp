// The windowed sinc and its cubic reading, in double precision: built once
// per rate into the phase tables (phase_table.cpp), never per sample.
#include "resample/sinc_design.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qarn_audio::resample::design {
namespace {

// Relative cut-off for a 256-point squared Blackman-Harris window, as a
// fraction of the input's Nyquist frequency.
double cutoff_for_window() {
  double n = static_cast<double>(kSincLength);
  return 1.0 / (1.0 + 13.745203 / n + 121.73533 / (n * n) + 5964.163 / (n * n * n));
}

// Periodic Blackman-Harris at phase 0..1 of the window, squared.
double window_at(double phase) {
  constexpr double a = 0.35875, b = 0.48829, c = 0.14128, d = 0.01168;
  double two_pi = 2.0 * std::numbers::pi;
  double w = a - b * std::cos(two_pi * phase) + c * std::cos(2 * two_pi * phase) - d * std::cos(3 * two_pi * phase);
  return w * w;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::vector<double> oversampled_table(std::uint32_t rate) {
  double ratio = static_cast<double>(kOutputRate) / rate;
  double cutoff = cutoff_for_window() * (ratio < 1.0 ? ratio : 1.0);
  std::vector<double> table(kOversampling * kSincLength);
  double sum = 0.0;
  for (std::int64_t s = 0; s < kOversampling; ++s) {
    for (std::int64_t p = 0; p < static_cast<std::int64_t>(kSincLength); ++p) {
      double u = static_cast<double>(kHalf - 1 - p) + static_cast<double>(s) / kOversampling;
      double v = window_at((u + kHalf) / static_cast<double>(kSincLength)) * sinc(u * cutoff);
      table[s * kSincLength + p] = v;
      sum += v;
    }
  }
  double gain = sum / kOversampling;
  for (auto& v : table) v /= gain;
  return table;
}

std::array<double, 4> cubic_weights(double x) {
  double x2 = x * x, x3 = x2 * x;
  return {-x / 3.0 + 0.5 * x2 - x3 / 6.0, 1.0 - 0.5 * x - x2 + 0.5 * x3, x + 0.5 * x2 - 0.5 * x3, (x3 - x) / 6.0};
}

void weights_at(std::span<const double> table, std::uint64_t num, std::uint64_t den, std::int64_t first_offset,
                std::span<double> weights) {
  std::fill(weights.begin(), weights.end(), 0.0);
  std::uint64_t scaled = num * kOversampling;
  auto position = static_cast<std::int64_t>(scaled / den);
  auto cubic = cubic_weights(static_cast<double>(scaled % den) / static_cast<double>(den));
  for (std::int64_t k = 0; k < 4; ++k) {
    std::int64_t at = position - 1 + k;
    std::int64_t frame = floor_div(at, kOversampling);
    const double* row = &table[static_cast<std::size_t>(at - frame * kOversampling) * kSincLength];
    for (std::int64_t p = 0; p < static_cast<std::int64_t>(kSincLength); ++p) {
      std::int64_t index = frame - (kHalf - 1) + p - first_offset;
      if (index >= 0 && index < static_cast<std::int64_t>(weights.size())) weights[index] += cubic[k] * row[p];
    }
  }
}

}  // namespace qarn_audio::resample::design
