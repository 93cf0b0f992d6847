#include <limits>

#include "qarn_core/enroll/enroll.hpp"

namespace qarn_core::enroll {

// The engine's answer is taken apart only when it holds together: a voice
// taken from spans that overlap or run past the audio would be learnt from
// something other than what the user read.
Result<std::uint64_t> checked_speech_ms(const qarn_engine_proto::VadResult& vad) {
  const auto inconsistent = [] { return fail(Error::invalid(std::string(kInconsistentSpans))); };
  std::uint64_t previous_end = 0;
  std::uint64_t sum = 0;
  for (const auto& [start, end] : vad.spans_ms) {
    if (start < previous_end || end <= start || end > vad.audio_ms) return inconsistent();
    const std::uint64_t length = end - start;
    if (sum > std::numeric_limits<std::uint64_t>::max() - length) return inconsistent();
    sum += length;
    previous_end = end;
  }
  if (sum != vad.speech_ms) return inconsistent();
  return sum;
}

}  // namespace qarn_core::enroll
