// The diarizer's wrapper over the toolkit's offline speaker diarization, and
// the pure steps around it: tuning values, bounds, and turning segments into
// turns. The toolkit's handles stay inside this file.
#include "corvane_engine/diar.hpp"

#include <sherpa-onnx/c-api/c-api.h>

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "corvane_engine/embed.hpp"
#include "corvane_engine/timeline.hpp"
#include "corvane_engine/toolkit.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane_engine::diar {
namespace {

struct DiarizationRelease {
  void operator()(const SherpaOnnxOfflineSpeakerDiarization* p) const { SherpaOnnxDestroyOfflineSpeakerDiarization(p); }
};
struct ResultRelease {
  void operator()(const SherpaOnnxOfflineSpeakerDiarizationResult* r) const {
    SherpaOnnxOfflineSpeakerDiarizationDestroyResult(r);
  }
};
struct SegmentsRelease {
  void operator()(const SherpaOnnxOfflineSpeakerDiarizationSegment* s) const {
    SherpaOnnxOfflineSpeakerDiarizationDestroySegment(s);
  }
};

// A seconds value on the file's time line, clamped to [0, audio_ms].
std::uint64_t clamp_ms(float seconds, std::uint64_t audio_ms) {
  const double ms = seconds_to_ms(static_cast<double>(seconds));
  return ms >= static_cast<double>(audio_ms) ? audio_ms : static_cast<std::uint64_t>(ms);
}

std::size_t distinct_speakers(const std::vector<Segment>& segments) {
  std::set<std::int32_t> labels;
  for (const auto& s : segments) labels.insert(s.speaker);
  return labels.size();
}

}  // namespace

struct Diarizer::State {
  std::string segmentation_model;
  std::string embedding_model;
  SherpaOnnxOfflineSpeakerDiarizationConfig config;
  std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarization, DiarizationRelease> handle;
};

namespace {

SherpaOnnxOfflineSpeakerDiarizationConfig diarization_config(const std::string& segmentation,
                                                             const SherpaOnnxSpeakerEmbeddingExtractorConfig& embedding,
                                                             std::int32_t threads) {
  SherpaOnnxOfflineSpeakerDiarizationConfig c;
  std::memset(&c, 0, sizeof c);
  c.segmentation.pyannote.model = segmentation.c_str();
  c.segmentation.num_threads = threads < 1 ? 1 : threads;
  c.segmentation.debug = 0;
  c.segmentation.provider = "cpu";
  c.embedding = embedding;
  c.clustering.num_clusters = -1;
  c.clustering.threshold = knob(kThresholdVar, kDefaultThreshold);
  // This toolkit's clustering has no confidence computation to switch off.
  c.min_duration_on = knob(kMinOnVar, kDefaultMinOn);
  c.min_duration_off = knob(kMinOffVar, kDefaultMinOff);
  return c;
}

}  // namespace

float knob(const char* name, float fallback) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return fallback;
  std::string_view text(raw);
  if (!qarn_support::is_valid_utf8(text) || text.empty()) return fallback;
  // from_chars takes no leading "+", which a plain decimal may carry.
  std::string_view digits = text;
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty() || digits[0] == '+' || (digits[0] == '-' && text[0] == '+')) return fallback;
  float value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (end != digits.data() + digits.size()) return fallback;
  // A number beyond float's range still reads, rounded: to 0 or a subnormal
  // when tiny, to infinity (and so the default) when huge.
  if (ec == std::errc::result_out_of_range) value = std::strtof(std::string(digits).c_str(), nullptr);
  else if (ec != std::errc()) return fallback;
  if (!std::isfinite(value) || value < 0.0f || value > 5.0f) return fallback;
  return value;
}

Outcome<> check_bounds(std::optional<std::uint32_t> min, std::optional<std::uint32_t> max) {
  if (max && *max == 0) return failed("max_speakers must be at least 1");
  if (min && max && *min > *max) return failed(fmt::format("min_speakers ({}) is above max_speakers ({})", *min, *max));
  return {};
}

std::int32_t first_pass_clusters(std::optional<std::uint32_t> min, std::optional<std::uint32_t> max) {
  if (min && max && *min == *max)
    return static_cast<std::int32_t>(std::min<std::uint32_t>(*min, std::numeric_limits<std::int32_t>::max()));
  return -1;
}

std::optional<std::uint32_t> recluster_target(std::size_t speakers, std::optional<std::uint32_t> min,
                                              std::optional<std::uint32_t> max) {
  if (max && speakers > *max) return *max;
  if (min && *min > 0 && speakers < *min) return *min;
  return std::nullopt;
}

std::vector<qarn_engine_proto::DiarTurn> to_turns(const std::vector<Segment>& segments, std::uint64_t audio_ms) {
  struct Labelled {
    std::uint64_t start_ms, end_ms;
    std::int32_t label;
  };
  std::vector<Labelled> kept;
  for (const auto& s : segments) {
    if (!std::isfinite(s.start) || !std::isfinite(s.end)) continue;
    const std::uint64_t start = s.start <= 0 ? 0 : clamp_ms(s.start, audio_ms);
    if (s.end <= 0) continue;
    const std::uint64_t end = clamp_ms(s.end, audio_ms);
    if (end > start) kept.push_back({start, end, s.speaker});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Labelled& a, const Labelled& b) {
    return std::tie(a.start_ms, a.end_ms) < std::tie(b.start_ms, b.end_ms);
  });
  std::vector<std::int32_t> order;  // labels by first appearance
  std::vector<qarn_engine_proto::DiarTurn> turns;
  for (const auto& t : kept) {
    auto it = std::find(order.begin(), order.end(), t.label);
    if (it == order.end()) it = order.insert(order.end(), t.label);
    turns.push_back({t.start_ms, t.end_ms, static_cast<std::uint32_t>(it - order.begin())});
  }
  return turns;
}

Diarizer::Diarizer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Diarizer::Diarizer(Diarizer&&) noexcept = default;
Diarizer& Diarizer::operator=(Diarizer&&) noexcept = default;
Diarizer::~Diarizer() = default;

Outcome<Diarizer> Diarizer::load(const std::filesystem::path& segmentation, const std::filesystem::path& embedding,
                                 std::int32_t threads) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(segmentation, ec))
    return failed(fmt::format("model file {} is missing", segmentation.string()));
  auto state = std::make_unique<State>();
  state->segmentation_model = path_text(segmentation);
  state->embedding_model = path_text(embedding);
  const auto extractor = QARN_TRY(embed::extractor_config(embedding, state->embedding_model, threads));
  state->config = diarization_config(state->segmentation_model, extractor, threads);
  state->handle.reset(QARN_TRY(create_handle(
      [&] { return SherpaOnnxCreateOfflineSpeakerDiarization(&state->config); }, "cannot load the diarization models")));
  const std::int32_t rate = SherpaOnnxOfflineSpeakerDiarizationGetSampleRate(state->handle.get());
  if (rate != static_cast<std::int32_t>(kSampleRate)) return failed(fmt::format("the diarizer wants {} Hz audio", rate));
  return Diarizer(std::move(state));
}

Outcome<std::vector<Segment>> Diarizer::pass(std::span<const float> samples, std::int32_t clusters, float threshold) {
  // The toolkit counts samples in 32 bits.
  if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return failed("the audio is too long to diarize");
  state_->config.clustering.num_clusters = clusters;
  state_->config.clustering.threshold = threshold;
  SherpaOnnxOfflineSpeakerDiarizationSetConfig(state_->handle.get(), &state_->config);
  std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarizationResult, ResultRelease> result(
      SherpaOnnxOfflineSpeakerDiarizationProcess(state_->handle.get(), samples.data(),
                                                 static_cast<std::int32_t>(samples.size())));
  if (!result) return failed("diarization failed");
  const std::int32_t count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result.get());
  std::vector<Segment> segments;
  if (count <= 0) return segments;
  std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarizationSegment, SegmentsRelease> sorted(
      SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result.get()));
  if (!sorted) return segments;
  for (std::int32_t i = 0; i < count; ++i) segments.push_back({sorted.get()[i].start, sorted.get()[i].end, sorted.get()[i].speaker});
  return segments;
}

Outcome<std::vector<qarn_engine_proto::DiarTurn>> Diarizer::run(std::span<const float> samples,
                                                                std::optional<std::uint32_t> min,
                                                                std::optional<std::uint32_t> max) {
  QARN_CHECK(check_bounds(min, max));
  auto segments = QARN_TRY(pass(samples, first_pass_clusters(min, max), knob(kThresholdVar, kDefaultThreshold)));
  if (!segments.empty()) {
    const std::size_t speakers = distinct_speakers(segments);
    if (auto target = recluster_target(speakers, min, max)) {
      std::fprintf(stderr, "corvane-engine: %zu speakers is outside the bounds; reclustering to %u\n", speakers,
                   *target);
      const auto clusters = static_cast<std::int32_t>(std::min<std::uint32_t>(*target, std::numeric_limits<std::int32_t>::max()));
      segments = QARN_TRY(pass(samples, clusters, knob(kThresholdVar, kDefaultThreshold)));
    }
  }
  return to_turns(segments, samples_to_ms(samples.size()));
}

}  // namespace corvane_engine::diar
