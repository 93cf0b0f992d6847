// Walks the outputs of each block over the input history; the weights come
// from the rate's phase table.
#include "resample/sinc_filter.hpp"

namespace qarn_audio::resample {
namespace {

using design::kHalf;

// The newest input frame an output at `whole` reaches: the last of the cubic's
// four table positions may lie in the frame after it.
constexpr std::int64_t kReachAhead = design::kFirstReach + design::kReach - 1;
static_assert(kReachAhead == kHalf + 1);

}  // namespace

SincFilter::SincFilter(std::uint32_t rate) : rate_(rate), table_(phase_table_for(rate)) { reset(); }

void SincFilter::reset() {
  // Silence before the stream's first frame, as far back as its first output reads.
  history_.assign(PhaseTable::kTaps + 8, 0.0f);
  history_start_ = -static_cast<std::int64_t>(history_.size());
  frames_in_ = 0;
  next_out_ = 0;
}

void SincFilter::process(std::span<const float> block, std::vector<float>& out) {
  history_.insert(history_.end(), block.begin(), block.end());
  frames_in_ += static_cast<std::int64_t>(block.size());
  while (true) {
    std::uint64_t scaled = next_out_ * rate_;
    std::int64_t whole = static_cast<std::int64_t>(scaled / kOutputRate) - kHalf;
    if (whole + kReachAhead >= frames_in_) break;
    const float* frames = &history_[static_cast<std::size_t>(whole + PhaseTable::kFirstTap - history_start_)];
    out.push_back(table_->apply(scaled % kOutputRate, frames));
    ++next_out_;
  }
  // Keep only the frames the next output can still reach.
  std::int64_t next_whole = static_cast<std::int64_t>(next_out_ * rate_ / kOutputRate) - kHalf;
  std::int64_t keep_from = next_whole + PhaseTable::kFirstTap;
  if (keep_from > history_start_) {
    auto drop = static_cast<std::size_t>(keep_from - history_start_);
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
    history_start_ = keep_from;
  }
}

}  // namespace qarn_audio::resample
