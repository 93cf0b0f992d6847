#include "qarn_audio/bleed.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "pcm_wav.hpp"
#include "qarn_audio/import.hpp"

namespace qarn_audio::bleed {
namespace {

// A block of fewer windows than this at the end is too short to judge alone.
constexpr std::size_t kMinLastBlock = 25;

std::uint64_t frames_per(std::uint32_t rate, std::uint32_t ms) { return std::max<std::uint64_t>(1, std::uint64_t{rate} * ms / 1000); }

// [first, end) window ranges of one second; a short last block joins the one before.
std::vector<std::pair<std::size_t, std::size_t>> blocks_of(std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  for (std::size_t a = 0; a < n; a += kBlockWindows) blocks.emplace_back(a, std::min(n, a + kBlockWindows));
  if (n > kBlockWindows && blocks.back().second - blocks.back().first < kMinLastBlock) {
    std::size_t end = blocks.back().second;
    blocks.pop_back();
    blocks.back().second = end;
  }
  return blocks;
}

bool agree(std::optional<std::size_t> a, std::optional<std::size_t> b) {
  return a && b && (*a > *b ? *a - *b : *b - *a) <= 1;
}

// Runs of masked windows as [first, end).
std::vector<std::pair<std::size_t, std::size_t>> runs_of(const Mask& mask) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < mask.size();) {
    if (!mask[i]) {
      ++i;
      continue;
    }
    std::size_t s = i;
    while (i < mask.size() && mask[i]) ++i;
    runs.emplace_back(s, i);
  }
  return runs;
}

// Hands every decoded chunk of the track to `use`, to the end of the stream.
template <class Use>
Result<void> for_each_chunk(import::MonoReader& reader, Use&& use) {
  std::vector<float> chunk;
  bool more = true;
  while (more) {
    chunk.clear();
    more = QARN_TRY(reader.read_into(chunk));
    QARN_CHECK(use(chunk));
  }
  return {};
}

}  // namespace

Result<Envelope> Envelope::from_file(const std::filesystem::path& path) {
  auto reader = QARN_TRY(import::MonoReader::open(path));
  Envelope envelope{{}, reader.sample_rate()};
  const std::uint64_t window = frames_per(envelope.sample_rate, kWindowMs);
  double sum = 0.0;
  std::uint64_t count = 0;
  QARN_CHECK(for_each_chunk(reader, [&](std::vector<float>& chunk) -> Result<void> {
    for (float s : chunk) {
      sum += static_cast<double>(s) * s;
      if (++count == window) {
        envelope.values.push_back(std::sqrt(sum / static_cast<double>(window)));
        sum = 0.0;
        count = 0;
      }
    }
    return {};
  }));
  if (count > 0) envelope.values.push_back(std::sqrt(sum / static_cast<double>(count)));
  return envelope;
}

std::optional<std::size_t> candidate_lag(std::span<const double> mic, std::span<const double> system,
                                         std::size_t first, std::size_t end) {
  const double length = static_cast<double>(end - first);
  auto delayed = [&](std::size_t k, std::size_t d) { return k >= d ? system[k - d] : 0.0; };
  std::optional<std::size_t> best;
  double best_r = -std::numeric_limits<double>::infinity();
  for (std::size_t d = 0; d < kLags; ++d) {
    double mean_x = 0.0, mean_y = 0.0;
    for (std::size_t k = first; k < end; ++k) {
      mean_x += mic[k];
      mean_y += delayed(k, d);
    }
    mean_x /= length;
    mean_y /= length;
    double cov = 0.0, sxx = 0.0, syy = 0.0;
    for (std::size_t k = first; k < end; ++k) {
      double dx = mic[k] - mean_x, dy = delayed(k, d) - mean_y;
      cov += dx * dy;
      sxx += dx * dx;
      syy += dy * dy;
    }
    // A flat stretch (silence on either side) says nothing about a delay.
    if (!(sxx > DBL_MIN && syy > DBL_MIN)) continue;
    double r = cov / std::sqrt(sxx * syy);
    if (r > best_r) {
      best_r = r;
      best = d;
    }
  }
  if (!best || best_r < kMinCorrelation) return std::nullopt;
  double mic_power = 0.0, system_power = 0.0;
  for (std::size_t k = first; k < end; ++k) {
    mic_power += mic[k] * mic[k];
    system_power += delayed(k, *best) * delayed(k, *best);
  }
  if (mic_power / length > kMaxPowerRatio * (system_power / length)) return std::nullopt;
  return best;
}

Mask mask_from(std::span<const double> mic, std::span<const double> system) {
  Mask mask(mic.size(), 0);
  auto blocks = blocks_of(mic.size());
  std::vector<std::optional<std::size_t>> lags;
  for (auto [a, b] : blocks) lags.push_back(candidate_lag(mic, system, a, b));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    bool masked = false;
    if (i == 0) {
      masked = blocks.size() > 1 && agree(lags[0], lags[1]);
    } else if (lags[i]) {
      masked = agree(lags[i], lags[i - 1]) || (i + 1 < blocks.size() && agree(lags[i], lags[i + 1]));
    }
    if (masked) std::fill(mask.begin() + static_cast<std::ptrdiff_t>(blocks[i].first),
                          mask.begin() + static_cast<std::ptrdiff_t>(blocks[i].second), 1);
  }
  return mask;
}

Result<Mask> mask_envelopes(const Envelope& mic, const Envelope& system) {
  if (mic.sample_rate != system.sample_rate) {
    return std::unexpected(
        Error::unsupported(fmt::format("mic is {} Hz, system is {} Hz", mic.sample_rate, system.sample_rate)));
  }
  std::vector<double> aligned(system.values.begin(),
                              system.values.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(system.values.size(), mic.values.size())));
  aligned.resize(mic.values.size(), 0.0);
  return mask_from(mic.values, aligned);
}

Result<std::uint64_t> write_masked(const std::filesystem::path& mic_track, const Mask& mask,
                                   const std::filesystem::path& output) {
  auto reader = QARN_TRY(import::MonoReader::open(mic_track));
  const std::uint32_t rate = reader.sample_rate();
  auto writer = QARN_TRY(pcm_wav::Writer::create(output, rate));
  const std::uint64_t window = frames_per(rate, kWindowMs);
  const std::uint64_t ramp = frames_per(rate, kRampMs);
  const auto runs = runs_of(mask);

  // Gain of sample j inside the run [s, e) of windows: the floor, reached over
  // a ramp inside each edge that borders kept audio.
  auto gain_in_run = [&](std::uint64_t j, std::size_t s, std::size_t e) {
    std::uint64_t distance = std::numeric_limits<std::uint64_t>::max();
    if (e < mask.size()) distance = window * e - j - 1;
    if (s > 0) distance = std::min(distance, j - window * s);
    if (distance >= ramp) return kFloorGain;
    return 1.0f - static_cast<float>(distance + 1) / static_cast<float>(ramp) * kRampDepth;
  };

  std::size_t run = 0;
  std::uint64_t j = 0;
  QARN_CHECK(for_each_chunk(reader, [&](std::vector<float>& chunk) -> Result<void> {
    for (float& sample : chunk) {
      while (run < runs.size() && window * runs[run].second <= j) ++run;
      if (run < runs.size() && j >= window * runs[run].first) {
        sample *= gain_in_run(j, runs[run].first, runs[run].second);
      }
      ++j;
    }
    return writer.write(chunk);
  }));
  return std::move(writer).finalize();
}

}  // namespace qarn_audio::bleed
