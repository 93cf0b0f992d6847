// Polyphase weights: for a rate whose ratio to 16 kHz repeats within a few
// hundred outputs (48 kHz every output, 44.1 kHz every 160), one exact row
// per position an output can take. Other rates (up to 16,000 positions)
// get a finer fixed grid read linearly between two rows; the grid's step is
// a whole fraction of the design's own table step, so each pair of rows lies
// on one piece of its cubic and the result stays far inside a 16-bit step.
#include "resample/phase_table.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>

namespace qarn_audio::resample {
namespace {

// At most this many rows (about 1 MB of weights) per rate.
constexpr std::size_t kMaxPhases = 1024;
// Tables kept for reuse; a converter holds its own table regardless.
constexpr std::size_t kCachedRates = 8;
// Three vectors of eight floats (AVX2); the SSE2 build splits each in two.
constexpr std::size_t kVectorLanes = 8;
constexpr std::size_t kLanes = 3 * kVectorLanes;
static_assert(PhaseTable::kTaps % kLanes == 0);

// Built for the x86-64 baseline (SSE2) and, chosen at load time where the
// processor has them, for AVX2 with FMA: twice the lanes per instruction.
// Not under ThreadSanitizer: the chooser is an IFUNC resolver, instrumented
// like any function, and the loader runs it before the sanitizer's runtime
// is set up, so every program linking this would die before main.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define QARN_WIDEST_VECTORS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define QARN_WIDEST_VECTORS
#endif

// Independent lanes let the compiler vectorise without reordering a single
// running sum; three vectors' worth of them, unrolled so they stay in
// registers, keep three additions in flight instead of waiting on one.
QARN_WIDEST_VECTORS float dot(const float* weights, const float* frames) {
  float lanes[kLanes] = {};
  for (std::size_t p = 0; p < PhaseTable::kTaps; p += kLanes) {
#pragma GCC unroll 24  // kLanes
    for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += weights[p + l] * frames[p + l];
  }
  // Fold the three vectors into one before the serial sum of its lanes.
  float sum = 0.0f;
  for (std::size_t l = 0; l < kVectorLanes; ++l) {
    sum += lanes[l] + lanes[l + kVectorLanes] + lanes[l + 2 * kVectorLanes];
  }
  return sum;
}

}  // namespace

PhaseTable::PhaseTable(std::uint32_t rate) {
  std::size_t repeat = kOutputRate / std::gcd(rate, kOutputRate);
  phases_ = std::min(repeat, kMaxPhases);
  auto design_table = design::oversampled_table(rate);
  // One row more than the phases: the grid's last row is the next frame's first.
  rows_.resize((phases_ + 1) * kTaps);
  std::vector<double> weights(kTaps);
  for (std::size_t k = 0; k <= phases_; ++k) {
    design::weights_at(design_table, k, phases_, kFirstTap, weights);
    std::copy(weights.begin(), weights.end(), rows_.begin() + static_cast<std::ptrdiff_t>(k * kTaps));
  }
}

float PhaseTable::apply(std::uint64_t remainder, const float* frames) const {
  std::uint64_t scaled = remainder * phases_;
  std::size_t row = scaled / kOutputRate;
  std::uint64_t between = scaled % kOutputRate;
  float here = dot(&rows_[row * kTaps], frames);
  if (between == 0) return here;
  float next = dot(&rows_[(row + 1) * kTaps], frames);
  float t = static_cast<float>(between) / static_cast<float>(kOutputRate);
  return here + t * (next - here);
}

std::shared_ptr<const PhaseTable> phase_table_for(std::uint32_t rate) {
  static std::mutex mutex;
  // Most recently used first.
  static std::vector<std::pair<std::uint32_t, std::shared_ptr<const PhaseTable>>> cache;
  std::lock_guard lock(mutex);
  auto hit = std::find_if(cache.begin(), cache.end(), [&](const auto& entry) { return entry.first == rate; });
  if (hit == cache.end()) {
    if (cache.size() == kCachedRates) cache.pop_back();
    cache.emplace_back(rate, std::make_shared<const PhaseTable>(rate));
    hit = cache.end() - 1;
  }
  std::rotate(cache.begin(), hit, hit + 1);
  return cache.front().second;
}

}  // namespace qarn_audio::resample
