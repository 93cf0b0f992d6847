#include "qarn_audio/recording_limits.hpp"

#include <fmt/format.h>

namespace qarn_audio {

Result<void> check_sample_rate(std::uint32_t rate) {
  if (rate >= kLowestSampleRate && rate <= kHighestSampleRate) return {};
  return std::unexpected(
      Error::unsupported(fmt::format("the audio's sample rate ({} Hz) is outside what recordings use ({} to {} Hz)",
                                     rate, kLowestSampleRate, kHighestSampleRate)));
}

Result<void> check_plausible_length(std::uint64_t frames, std::uint32_t rate, std::uint64_t file_bytes) {
  // In 128 bits: file bytes x 8 x rate overflows 64 bits for files of terabytes.
  const unsigned __int128 most_frames = static_cast<unsigned __int128>(file_bytes) * 8 * rate / kLowestBitsPerSecond;
  if (frames <= most_frames) return {};
  return std::unexpected(Error::decode(fmt::format("the audio runs longer than a file of {} bytes can hold (over {} s)",
                                                   file_bytes, file_bytes * 8 / kLowestBitsPerSecond)));
}

}  // namespace qarn_audio
