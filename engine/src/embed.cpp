// The speaker-embedding extractor's wrapper and the pure span, pass and
// pooling steps around it. The toolkit's handles stay inside this file.
#include "corvane_engine/embed.hpp"

#include <sherpa-onnx/c-api/c-api.h>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "corvane_engine/timeline.hpp"
#include "corvane_engine/toolkit.hpp"

namespace corvane_engine::embed {
namespace {

struct StreamRelease {
  void operator()(const SherpaOnnxOnlineStream* s) const { SherpaOnnxDestroyOnlineStream(s); }
};
struct VectorRelease {
  void operator()(const float* v) const { SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding(v); }
};

constexpr const char* kUnusable = "the speaker model returned an unusable embedding";

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

}  // namespace

void Embedder::Release::operator()(const SherpaOnnxSpeakerEmbeddingExtractor* p) const {
  SherpaOnnxDestroySpeakerEmbeddingExtractor(p);
}

Outcome<SherpaOnnxSpeakerEmbeddingExtractorConfig> extractor_config(const std::filesystem::path& model_path,
                                                                    const std::string& model, std::int32_t threads) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(model_path, ec))
    return failed(fmt::format("model file {} is missing", model_path.string()));
  SherpaOnnxSpeakerEmbeddingExtractorConfig c;
  std::memset(&c, 0, sizeof c);
  c.model = model.c_str();
  c.num_threads = threads < 1 ? 1 : threads;
  c.debug = 0;
  c.provider = "cpu";
  return c;
}

Outcome<Embedder> Embedder::load(const std::filesystem::path& model, std::int32_t threads) {
  const std::string model_text = path_text(model);
  const auto config = QARN_TRY(extractor_config(model, model_text, threads));
  std::unique_ptr<const SherpaOnnxSpeakerEmbeddingExtractor, Release> handle(
      QARN_TRY(create_handle([&] { return SherpaOnnxCreateSpeakerEmbeddingExtractor(&config); },
                             fmt::format("cannot load the speaker model {}", model.string()))));
  const std::int32_t dim = SherpaOnnxSpeakerEmbeddingExtractorDim(handle.get());
  if (dim != kDimension)
    return failed(fmt::format("the speaker model gives {}-d embeddings, expected {}", std::max(dim, 0), kDimension));
  return Embedder(std::move(handle));
}

Outcome<std::vector<float>> Embedder::embed_pass(std::span<const float> samples) const {
  if (samples.size() > kPassLimit)
    return failed(fmt::format("a speaker pass of {} samples is over the model's limit", samples.size()));
  std::unique_ptr<const SherpaOnnxOnlineStream, StreamRelease> stream(
      SherpaOnnxSpeakerEmbeddingExtractorCreateStream(handle_.get()));
  if (!stream) return failed("cannot create a speaker stream");
  SherpaOnnxOnlineStreamAcceptWaveform(stream.get(), static_cast<std::int32_t>(kSampleRate), samples.data(),
                                       static_cast<std::int32_t>(samples.size()));
  SherpaOnnxOnlineStreamInputFinished(stream.get());
  if (!SherpaOnnxSpeakerEmbeddingExtractorIsReady(handle_.get(), stream.get()))
    return failed("too little speech to compute a voice embedding");
  std::unique_ptr<const float, VectorRelease> raw(
      SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(handle_.get(), stream.get()));
  if (!raw) return failed("the speaker model returned no embedding");
  return unit_length(std::span<const float>(raw.get(), static_cast<std::size_t>(kDimension)));
}

Outcome<std::vector<float>> Embedder::embed(std::span<const float> samples) const {
  std::vector<std::pair<std::vector<float>, std::size_t>> pass_embeddings;
  for (const auto& r : passes(samples.size())) {
    auto part = samples.subspan(r.start, r.end - r.start);
    pass_embeddings.emplace_back(QARN_TRY(embed_pass(part)), part.size());
  }
  return pool(pass_embeddings);
}

std::vector<Range> passes(std::size_t len) {
  const std::size_t count = (len + kPassLimit - 1) / kPassLimit;
  if (count < 2) return {Range{0, len}};
  std::vector<Range> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({i * len / count, (i + 1) * len / count});
  return out;
}

Outcome<std::vector<float>> unit_length(std::span<const float> v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * static_cast<double>(x);
  const double norm = std::sqrt(sum);
  if (v.empty() || !std::isfinite(norm) || norm < 1e-12) return failed(kUnusable);
  std::vector<float> out;
  out.reserve(v.size());
  for (float x : v) out.push_back(static_cast<float>(static_cast<double>(x) / norm));
  return out;
}

Outcome<std::vector<float>> pool(const std::vector<std::pair<std::vector<float>, std::size_t>>& pass_embeddings) {
  if (pass_embeddings.empty()) return failed("no speaker passes to pool");
  if (pass_embeddings.size() == 1) return pass_embeddings.front().first;
  std::vector<double> sum(pass_embeddings.front().first.size(), 0.0);
  for (const auto& [vector, samples] : pass_embeddings) {
    if (vector.size() != sum.size()) return failed("speaker passes have different lengths");
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += static_cast<double>(vector[i]) * static_cast<double>(samples);
  }
  std::vector<float> pooled(sum.begin(), sum.end());
  return unit_length(pooled);
}

std::vector<Range> ranges(const std::vector<qarn_engine_proto::SpanMs>& spans, std::uint64_t total,
                          std::uint32_t rate) {
  std::vector<Range> found;
  for (const auto& [start_ms, end_ms] : spans) {
    const std::uint64_t start = saturating_mul(start_ms, rate) / 1000;
    const std::uint64_t end = std::min(total, saturating_mul(end_ms, rate) / 1000);
    if (start < end) found.push_back({start, end});
  }
  std::sort(found.begin(), found.end(),
            [](const Range& a, const Range& b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); });
  std::vector<Range> merged;
  for (const auto& r : found) {
    if (!merged.empty() && r.start <= merged.back().end) merged.back().end = std::max(merged.back().end, r.end);
    else merged.push_back(r);
  }
  return merged;
}

std::vector<float> gather(std::span<const float> samples, const std::vector<Range>& ranges) {
  std::vector<float> out;
  for (const auto& r : ranges) {
    const auto end = std::min<std::uint64_t>(r.end, samples.size());
    if (r.start < end) out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(r.start),
                                  samples.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

}  // namespace corvane_engine::embed
