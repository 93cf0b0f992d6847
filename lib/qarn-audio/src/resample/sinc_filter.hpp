// The streaming side of the resampler: input history and the position of the
// next output, on a shared phase table. The 16 kHz converter (resample.cpp)
// feeds it whole blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "resample/phase_table.hpp"

namespace qarn_audio::resample {

// Fixed-ratio resampler. Raw output n is the input band-limited and read at
// input position n x rate / 16000 - 128: the filter looks half its length
// ahead, which is the delay the converter drops at the start of a stream.
class SincFilter {
 public:
  explicit SincFilter(std::uint32_t rate);

  // Back to silence before a new stream's first frame.
  void reset();
  // Takes one block of mono frames and appends every output it makes possible.
  void process(std::span<const float> block, std::vector<float>& out);

 private:
  std::uint64_t rate_;
  std::shared_ptr<const PhaseTable> table_;
  std::vector<float> history_;
  std::int64_t history_start_ = 0;  // input frame index of history_[0]
  std::int64_t frames_in_ = 0;
  std::uint64_t next_out_ = 0;
};

}  // namespace qarn_audio::resample
