// Reading a request's audio file into 16 kHz mono samples through the audio
// library's decoder.
#include <fmt/core.h>

#include "corvane_engine/engine.hpp"
#include "qarn_audio/import.hpp"

namespace corvane_engine {

Outcome<std::vector<float>> read_audio(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return failed(fmt::format("audio file not found: {}", path));
  auto samples = qarn_audio::import::decode_to_16k_mono(path);
  if (!samples) return failed(fmt::format("cannot decode {}", path), samples.error().message());
  if (samples->empty()) return failed(fmt::format("audio file has no samples: {}", path));
  return std::move(*samples);
}

}  // namespace corvane_engine
