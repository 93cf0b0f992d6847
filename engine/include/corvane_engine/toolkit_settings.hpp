// The speech toolkit's settings for voice detection and recognition, in one
// place, so that whatever runs the toolkit (the engine, and the benchmarks'
// reference that calls it directly) runs it the same way.
#pragma once

#include <sherpa-onnx/c-api/c-api.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane_engine {

namespace vad {

// Samples fed to the detector at a time: its window.
inline constexpr std::size_t kBlock = 512;
// Seconds of speech the detector keeps queued.
inline constexpr float kBufferSeconds = 60.0f;

// Points into `model`, which must outlive the detector's creation.
SherpaOnnxVadModelConfig detector_config(const std::string& model);

}  // namespace vad

namespace asr {

// Text the recogniser configuration points into; kept alive while the
// recogniser is created.
struct RecognizerPaths {
  std::string encoder, decoder, joiner, tokens, bpe_vocab;
};

SherpaOnnxOfflineRecognizerConfig recognizer_config(const RecognizerPaths& paths, std::int32_t threads,
                                                    bool full_decoding);

}  // namespace asr

}  // namespace corvane_engine
