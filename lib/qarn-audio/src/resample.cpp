// 16 kHz mono conversion: channel mean, then a fixed-ratio windowed-sinc
// resampler run on whole input blocks.
#include "qarn_audio/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "qarn_audio/recording_limits.hpp"

namespace qarn_audio::resample {

namespace {

constexpr std::int64_t kHalf = kSincLength / 2;
// Sub-sample positions of the precomputed filter table; values between two
// positions are interpolated with a cubic through four of them.
constexpr std::int64_t kOversampling = 128;
// A flush pads at most this many silent blocks to reach the stream's length.
constexpr int kMaxFlushPasses = 64;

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

double cubic(double x, const double y[4]) {
  double a0 = y[1];
  double a1 = -y[0] / 3.0 - 0.5 * y[1] + y[2] - y[3] / 6.0;
  double a2 = 0.5 * (y[0] + y[2]) - y[1];
  double a3 = 0.5 * (y[1] - y[2]) + (y[3] - y[0]) / 6.0;
  return a0 + x * (a1 + x * (a2 + x * a3));
}

}  // namespace

// Fixed-ratio resampler. Raw output n is the input band-limited and read at
// input position n x rate / 16000 - 128: the filter looks half its length
// ahead, which is the delay the converter drops at the start of a stream.
class SincFilter {
 public:
  explicit SincFilter(std::uint32_t rate) : rate_(rate) {
    double ratio = static_cast<double>(kOutputRate) / rate;
    double cutoff = cutoff_for_window() * (ratio < 1.0 ? ratio : 1.0);
    // table_[s][p] weighs input frame i - 127 + p for the position i + s/128.
    table_.resize(kOversampling * kSincLength);
    double sum = 0.0;
    for (std::int64_t s = 0; s < kOversampling; ++s) {
      for (std::int64_t p = 0; p < static_cast<std::int64_t>(kSincLength); ++p) {
        double u = static_cast<double>(kHalf - 1 - p) + static_cast<double>(s) / kOversampling;
        double v = window_at((u + kHalf) / static_cast<double>(kSincLength)) * sinc(u * cutoff);
        table_[s * kSincLength + p] = v;
        sum += v;
      }
    }
    // Unit gain at DC for every sub-sample position.
    double gain = sum / kOversampling;
    for (auto& v : table_) v /= gain;
    reset();
  }

  void reset() {
    // Silence before the stream's first frame.
    history_.assign(kSincLength + 4, 0.0f);
    history_start_ = -static_cast<std::int64_t>(history_.size());
    frames_in_ = 0;
    next_out_ = 0;
  }

  // Takes one block of mono frames and appends every output it makes possible.
  void process(std::span<const float> block, std::vector<float>& out) {
    history_.insert(history_.end(), block.begin(), block.end());
    frames_in_ += static_cast<std::int64_t>(block.size());
    while (true) {
      std::uint64_t scaled = next_out_ * rate_;
      std::int64_t whole = static_cast<std::int64_t>(scaled / kOutputRate) - kHalf;
      // The cubic reaches one table position beyond the next whole frame.
      if (whole + kHalf + 1 >= frames_in_) break;
      std::uint64_t sub_scaled = (scaled % kOutputRate) * kOversampling;
      std::int64_t position = whole * kOversampling + static_cast<std::int64_t>(sub_scaled / kOutputRate);
      double frac = static_cast<double>(sub_scaled % kOutputRate) / kOutputRate;
      double points[4];
      for (int k = 0; k < 4; ++k) points[k] = filtered_at(position - 1 + k);
      out.push_back(static_cast<float>(cubic(frac, points)));
      ++next_out_;
    }
    // Keep only the frames the next output can still reach.
    std::int64_t next_whole = static_cast<std::int64_t>(next_out_ * rate_ / kOutputRate) - kHalf;
    std::int64_t keep_from = next_whole - kHalf - 1;
    if (keep_from > history_start_) {
      auto drop = static_cast<std::size_t>(keep_from - history_start_);
      history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
      history_start_ = keep_from;
    }
  }

 private:
  // The filter's output at table position `position` (in 1/128 input frames).
  double filtered_at(std::int64_t position) const {
    std::int64_t frame = floor_div(position, kOversampling);
    std::int64_t sub = position - frame * kOversampling;
    const double* taps = &table_[static_cast<std::size_t>(sub) * kSincLength];
    const float* in = &history_[static_cast<std::size_t>(frame - (kHalf - 1) - history_start_)];
    double acc = 0.0;
    for (std::size_t p = 0; p < kSincLength; ++p) acc += taps[p] * in[p];
    return acc;
  }

  std::uint64_t rate_;
  std::vector<double> table_;
  std::vector<float> history_;
  std::int64_t history_start_ = 0;  // input frame index of history_[0]
  std::int64_t frames_in_ = 0;
  std::uint64_t next_out_ = 0;
};

ToMono16k::ToMono16k(std::uint32_t rate, std::uint16_t channels)
    : rate_(rate), channels_(channels), block_(std::max<std::size_t>(rate / 100, 32)) {}

ToMono16k::ToMono16k(ToMono16k&&) noexcept = default;
ToMono16k& ToMono16k::operator=(ToMono16k&&) noexcept = default;
ToMono16k::~ToMono16k() = default;

Result<ToMono16k> ToMono16k::create(std::uint32_t rate, std::uint16_t channels) {
  if (rate == 0 || channels == 0) {
    return std::unexpected(Error::resample(fmt::format("invalid input format {} Hz x {} ch", rate, channels)));
  }
  QARN_CHECK(check_sample_rate(rate));
  ToMono16k converter(rate, channels);
  if (rate != kOutputRate) {
    converter.filter_ = std::make_unique<SincFilter>(rate);
    converter.pending_.reserve(2 * converter.block_);
    converter.scratch_.reserve(converter.block_ * kOutputRate / rate + 8);
    converter.skip_ = converter.delay_samples();
  }
  return converter;
}

std::uint64_t ToMono16k::delay_samples() const {
  if (!filter_) return 0;
  // floor(16000 / rate x 256 / 2), exact in integers.
  return std::uint64_t{kOutputRate} * kHalf / rate_;
}

Result<void> ToMono16k::push(std::span<const float> interleaved, std::vector<float>& out) {
  std::size_t frames = interleaved.size() / channels_;
  auto& target = filter_ ? pending_ : out;
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels_; ++c) sum += interleaved[f * channels_ + c];
    target.push_back(sum / static_cast<float>(channels_));
  }
  if (!filter_) return {};
  total_in_ += frames;
  return drain(false, out);
}

Result<void> ToMono16k::flush(std::vector<float>& out) {
  if (!filter_) return {};
  return drain(true, out);
}

Result<void> ToMono16k::drain(bool flushing, std::vector<float>& out) {
  std::size_t used = 0;
  int padding_passes = 0;
  std::uint64_t expected = (total_in_ * kOutputRate + rate_ / 2) / rate_;
  while (true) {
    if (pending_.size() - used < block_) {
      if (!flushing) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
        return {};
      }
      if (total_out_ >= expected || ++padding_passes > kMaxFlushPasses) {
        reset();
        return {};
      }
      pending_.resize(used + block_, 0.0f);
    }
    scratch_.clear();
    filter_->process(std::span(pending_).subspan(used, block_), scratch_);
    std::uint64_t made = scratch_.size();
    std::uint64_t dropped = std::min(made, skip_);
    skip_ -= dropped;
    std::uint64_t keep = made - dropped;
    if (flushing) keep = std::min(keep, expected > total_out_ ? expected - total_out_ : 0);
    out.insert(out.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(dropped),
               scratch_.begin() + static_cast<std::ptrdiff_t>(dropped + keep));
    total_out_ += keep;
    used += block_;
  }
}

void ToMono16k::reset() {
  pending_.clear();
  filter_->reset();
  skip_ = delay_samples();
  total_in_ = 0;
  total_out_ = 0;
}

}  // namespace qarn_audio::resample
