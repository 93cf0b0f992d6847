// 16 kHz mono conversion: channel mean, then a fixed-ratio windowed-sinc
// resampler (resample/sinc_filter.hpp) run on whole input blocks.
#include "qarn_audio/resample.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qarn_audio/recording_limits.hpp"
#include "resample/sinc_filter.hpp"

namespace qarn_audio::resample {

namespace {

// A flush pads at most this many silent blocks to reach the stream's length.
constexpr int kMaxFlushPasses = 64;

}  // namespace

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
  return std::uint64_t{kOutputRate} * design::kHalf / rate_;
}

Result<void> ToMono16k::push(std::span<const float> interleaved, std::vector<float>& out) {
  std::size_t frames = interleaved.size() / channels_;
  auto& target = filter_ ? pending_ : out;
  std::size_t at = target.size();
  target.resize(at + frames);
  float* mono = target.data() + at;
  if (channels_ == 1) {
    std::copy_n(interleaved.begin(), frames, mono);
  } else {
    for (std::size_t f = 0; f < frames; ++f) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels_; ++c) sum += interleaved[f * channels_ + c];
      mono[f] = sum / static_cast<float>(channels_);
    }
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
