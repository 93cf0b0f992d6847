// One voice embedding for the speech of one speaker: the samples of given
// spans are gathered into one block and run through the speaker model;
// blocks longer than the model's two-minute limit are embedded in equal
// passes and pooled. The extractor settings also serve the diarizer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvane_engine/failure.hpp"
#include "qarn_engine_proto/types.hpp"

struct SherpaOnnxSpeakerEmbeddingExtractor;
struct SherpaOnnxSpeakerEmbeddingExtractorConfig;

namespace corvane_engine::embed {

inline constexpr std::int32_t kDimension = 192;
// 120 s at 16 kHz: the most the speaker model takes in one pass.
inline constexpr std::size_t kPassLimit = 1'920'000;

// Sample indexes, end exclusive.
struct Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// The extractor settings; `model` must outlive them. Fails when the model
// file is missing.
Outcome<SherpaOnnxSpeakerEmbeddingExtractorConfig> extractor_config(const std::filesystem::path& model_path,
                                                                    const std::string& model,
                                                                    std::int32_t threads);

class Embedder {
 public:
  static Outcome<Embedder> load(const std::filesystem::path& model, std::int32_t threads);

  // The unit-length embedding of a block of 16 kHz mono samples.
  Outcome<std::vector<float>> embed(std::span<const float> samples) const;
  // One pass of at most kPassLimit samples.
  Outcome<std::vector<float>> embed_pass(std::span<const float> samples) const;

  std::int32_t dimension() const { return kDimension; }

  struct Release {
    void operator()(const SherpaOnnxSpeakerEmbeddingExtractor* p) const;
  };

 private:
  explicit Embedder(std::unique_ptr<const SherpaOnnxSpeakerEmbeddingExtractor, Release> handle)
      : handle_(std::move(handle)) {}
  std::unique_ptr<const SherpaOnnxSpeakerEmbeddingExtractor, Release> handle_;
};

// Sorted, merged sample ranges of millisecond spans, cut at the end of the audio.
std::vector<Range> ranges(const std::vector<qarn_engine_proto::SpanMs>& spans, std::uint64_t total,
                          std::uint32_t rate);

// The ranges' samples, one after the other.
std::vector<float> gather(std::span<const float> samples, const std::vector<Range>& ranges);

// The passes of a block of `len` samples: contiguous, each at most the
// limit, differing in length by at most one sample.
std::vector<Range> passes(std::size_t len);

// Pass embeddings pooled by their sample counts, scaled to unit length.
Outcome<std::vector<float>> pool(const std::vector<std::pair<std::vector<float>, std::size_t>>& pass_embeddings);

// The vector scaled to unit length; fails for an empty, zero or non-finite one.
Outcome<std::vector<float>> unit_length(std::span<const float> v);

}  // namespace corvane_engine::embed
