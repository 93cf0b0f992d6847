// Incremental conversion of interleaved float audio at any rate and channel
// count to 16 kHz mono. The capture keeps one converter per stretch of a
// track and always-on listening one for its microphone stream.
//
// Downmixing is a plain mean of the channels. Resampling is a windowed-sinc
// filter (256 points, squared Blackman-Harris window) fed fixed 10 ms blocks.
// Its delay of half the filter length is dropped from the start of a stream,
// and `flush` pads with silence and cuts so that a stream of F input frames
// yields exactly F x 16000 / rate samples, rounded half up. Track alignment
// depends on both rules.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "qarn_audio/error.hpp"

namespace qarn_audio::resample {

inline constexpr std::uint32_t kOutputRate = 16000;
inline constexpr std::size_t kSincLength = 256;

class SincFilter;

class ToMono16k {
 public:
  // Refuses a rate or channel count of 0, and a rate no recording uses
  // (recording_limits.hpp).
  static Result<ToMono16k> create(std::uint32_t rate, std::uint16_t channels);

  ToMono16k(ToMono16k&&) noexcept;
  ToMono16k& operator=(ToMono16k&&) noexcept;
  ~ToMono16k();

  // Appends the 16 kHz samples that are ready; a trailing partial frame is ignored.
  Result<void> push(std::span<const float> interleaved, std::vector<float>& out);
  // Appends the rest of the stream; the converter then starts a new stream.
  Result<void> flush(std::vector<float>& out);

  std::uint32_t rate() const { return rate_; }
  std::uint16_t channels() const { return channels_; }
  // Input frames per resampling block: 10 ms, at least 32.
  std::size_t block_frames() const { return block_; }
  // Output samples dropped at the start of each stream for the filter's delay.
  std::uint64_t delay_samples() const;

 private:
  ToMono16k(std::uint32_t rate, std::uint16_t channels);
  Result<void> drain(bool flushing, std::vector<float>& out);
  void reset();

  std::uint32_t rate_;
  std::uint16_t channels_;
  std::size_t block_;
  std::unique_ptr<SincFilter> filter_;  // none at 16 kHz
  std::vector<float> pending_;
  std::vector<float> scratch_;
  std::uint64_t skip_ = 0;
  std::uint64_t total_in_ = 0;
  std::uint64_t total_out_ = 0;
};

}  // namespace qarn_audio::resample
