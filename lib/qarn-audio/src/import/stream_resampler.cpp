// Streaming 16 kHz conversion for decoding: the track converter's sinc filter
// on one channel, with the stream's end rounded up instead of to nearest, so
// that the last partial output sample of a decoded file is kept.
#include <algorithm>

#include "qarn_audio/import.hpp"

namespace qarn_audio::import {

Result<StreamResampler> StreamResampler::create(std::uint32_t input_rate) {
  auto converter = QARN_TRY(resample::ToMono16k::create(input_rate, 1));
  return StreamResampler(std::move(converter));
}

Result<void> StreamResampler::push(std::span<const float> input, std::vector<float>& out) {
  std::size_t before = out.size();
  QARN_CHECK(converter_.push(input, out));
  frames_in_ += input.size();
  frames_out_ += out.size() - before;
  return {};
}

Result<void> StreamResampler::finish(std::vector<float>& out) && {
  const std::uint64_t rate = converter_.rate();
  if (rate == resample::kOutputRate) return {};
  const std::uint64_t total = (frames_in_ * resample::kOutputRate + rate - 1) / rate;
  // The converter ends a stream at its length rounded to nearest and pads the
  // filter's tail with silence. Pushing that silence a little earlier (enough
  // for one more output sample) leaves the values unchanged and lets the cut
  // below land on the rounded-up length.
  std::vector<float> silence((rate + resample::kOutputRate - 1) / resample::kOutputRate, 0.0f);
  std::size_t before = out.size();
  QARN_CHECK(converter_.push(silence, out));
  QARN_CHECK(converter_.flush(out));
  std::uint64_t made = frames_out_ + (out.size() - before);
  if (made > total) {
    std::size_t surplus = static_cast<std::size_t>(std::min<std::uint64_t>(made - total, out.size() - before));
    out.resize(out.size() - surplus);
  }
  return {};
}

}  // namespace qarn_audio::import
