// The engine's speech recogniser: an offline NeMo transducer (BPE tokens)
// loaded into the speech toolkit's offline recogniser. The request handler
// keeps one `Asr` per process and hands it one planned chunk of 16 kHz mono
// audio at a time; the words come back on the time line of the whole file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane_engine/failure.hpp"
#include "qarn_engine_proto/types.hpp"

struct SherpaOnnxOfflineRecognizer;

namespace corvane_engine::asr {

inline constexpr const char* kTokensFile = "tokens.txt";
inline constexpr const char* kEncoderFile = "encoder.int8.onnx";
inline constexpr const char* kDecoderFile = "decoder.int8.onnx";
inline constexpr const char* kJoinerFile = "joiner.int8.onnx";
inline constexpr const char* kBpeVocabFile = "bpe.vocab";

class Asr {
 public:
  // Writes "bpe.vocab" beside "tokens.txt" when it is missing, then creates
  // the recogniser.
  static Outcome<Asr> load(const std::filesystem::path& folder, std::int32_t threads, float length_reward);

  // The words of one chunk; `offset_ms` is the time of its first sample in
  // the file, `hotwords` the text of `hotwords()` (empty for none).
  Outcome<std::vector<qarn_engine_proto::Word>> transcribe(std::span<const float> samples, std::uint64_t offset_ms,
                                                           const std::string& hotwords) const;

  float length_reward() const { return length_reward_; }

  struct Release {
    void operator()(const SherpaOnnxOfflineRecognizer* p) const;
  };

 private:
  Asr(std::unique_ptr<const SherpaOnnxOfflineRecognizer, Release> handle, float length_reward, bool full_decoding)
      : handle_(std::move(handle)), length_reward_(length_reward), full_decoding_(full_decoding) {}

  std::unique_ptr<const SherpaOnnxOfflineRecognizer, Release> handle_;
  float length_reward_;
  // Beam search and hot-word streams, which toolkits up to 1.12.23 cannot run
  // for NeMo transducers.
  bool full_decoding_;
};

// The hot-word text for a request's vocabulary: one cleaned entry per line.
std::string hotwords(const std::vector<std::string>& lexicon);

// The "bpe.vocab" text made from a "tokens.txt" text.
std::string bpe_vocab(std::string_view tokens_txt);

// The length reward as the stream option's value: the shortest plain decimal
// that reads back as the same float; "0" for a value that is not finite.
std::string length_reward_text(float reward);

// True when a toolkit of this version can decode NeMo transducers with
// modified beam search and hot words.
bool supports_full_decoding(std::string_view toolkit_version);

// What the recogniser's JSON result holds for one chunk.
struct ChunkResult {
  std::vector<std::string> tokens;
  std::optional<std::vector<double>> timestamps;  // seconds from the chunk's first sample
  std::optional<std::vector<double>> durations;   // seconds
};
// None when the text is not such a result.
std::optional<ChunkResult> parse_result(std::string_view json);

// A token's place on the file's time line, in milliseconds.
struct TokenSpan {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};
// One span per timestamp of a chunk of `samples` samples that starts at `offset_ms`.
std::vector<TokenSpan> token_spans(const ChunkResult& result, std::uint64_t offset_ms, std::size_t samples);

}  // namespace corvane_engine::asr
