// The resampler's filter as single-precision polyphase weights for one input
// rate: a row of contiguous taps per sub-sample position, so one output is
// one dot product the compiler vectorises. Tables are shared between
// converters of the same rate (a meeting's tracks, every file of an import).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "resample/sinc_design.hpp"

namespace qarn_audio::resample {

class PhaseTable {
 public:
  // Taps per row: the filter's reach rounded up to whole vector lanes. The
  // padding is at the front, so a row never reads past the newest frame.
  static constexpr std::size_t kTaps = 264;
  static constexpr std::int64_t kFirstTap = design::kFirstReach + design::kReach - static_cast<std::int64_t>(kTaps);

  explicit PhaseTable(std::uint32_t rate);

  // The output at position whole + remainder/16000, where `frames` points at
  // input frame whole + kFirstTap and holds kTaps frames.
  float apply(std::uint64_t remainder, const float* frames) const;

  std::size_t phases() const { return phases_; }

 private:
  std::size_t phases_;  // rows per input frame
  std::vector<float> rows_;
};

// The table for `rate`, built on first use and kept while rates stay few.
std::shared_ptr<const PhaseTable> phase_table_for(std::uint32_t rate);

}  // namespace qarn_audio::resample
