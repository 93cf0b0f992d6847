// Voice activity detection through the toolkit's detector, plus the pure
// span and chunk shaping. The toolkit's handles stay inside this file.
#include "corvane_engine/vad.hpp"

#include <sherpa-onnx/c-api/c-api.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "corvane_engine/timeline.hpp"
#include "corvane_engine/toolkit.hpp"
#include "corvane_engine/toolkit_settings.hpp"

namespace corvane_engine::vad {

SherpaOnnxVadModelConfig detector_config(const std::string& model) {
  SherpaOnnxVadModelConfig c;
  std::memset(&c, 0, sizeof c);
  c.silero_vad.model = model.c_str();
  c.silero_vad.threshold = 0.5f;
  c.silero_vad.min_silence_duration = 0.5f;
  c.silero_vad.min_speech_duration = 0.25f;
  c.silero_vad.window_size = static_cast<std::int32_t>(kBlock);
  c.silero_vad.max_speech_duration = 20.0f;
  c.ten_vad.model = nullptr;  // the other detector family stays off, all numbers 0
  c.sample_rate = static_cast<std::int32_t>(kSampleRate);
  c.num_threads = 1;
  c.provider = "cpu";
  c.debug = 0;
  return c;
}

namespace {

struct DetectorRelease {
  void operator()(const SherpaOnnxVoiceActivityDetector* p) const { SherpaOnnxDestroyVoiceActivityDetector(p); }
};
struct SegmentRelease {
  void operator()(const SherpaOnnxSpeechSegment* p) const { SherpaOnnxDestroySpeechSegment(p); }
};
using Detector = std::unique_ptr<const SherpaOnnxVoiceActivityDetector, DetectorRelease>;

// Moves every finished segment off the detector's queue.
void drain(const Detector& detector, std::vector<Span>& spans) {
  while (!SherpaOnnxVoiceActivityDetectorEmpty(detector.get())) {
    std::unique_ptr<const SherpaOnnxSpeechSegment, SegmentRelease> segment(
        SherpaOnnxVoiceActivityDetectorFront(detector.get()));
    SherpaOnnxVoiceActivityDetectorPop(detector.get());
    if (!segment) continue;
    const std::uint64_t start = static_cast<std::uint64_t>(std::max(segment->start, 0));
    const std::uint64_t count = static_cast<std::uint64_t>(std::max(segment->n, 0));
    spans.push_back({start, start + count});
  }
}

}  // namespace

Outcome<std::vector<Span>> detect(const std::filesystem::path& model, std::span<const float> samples,
                                  const std::function<void(float)>& progress) {
  const std::string model_text = path_text(model);
  const auto config = detector_config(model_text);
  Detector detector(QARN_TRY(create_handle([&] { return SherpaOnnxCreateVoiceActivityDetector(&config, kBufferSeconds); },
                                           fmt::format("cannot load the VAD model {}", model.string()))));

  const std::size_t n = samples.size();
  const std::size_t step = std::max(n / 20, kBlock);
  std::size_t next_report = step;
  bool reported_all = false;
  std::vector<Span> spans;
  // Fed and drained block by block so the detector's queue stays short
  // whatever the file's length.
  for (std::size_t k = 0; k * kBlock < n; ++k) {
    const std::size_t begin = k * kBlock;
    const std::size_t count = std::min(kBlock, n - begin);
    SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector.get(), samples.data() + begin,
                                                  static_cast<std::int32_t>(count));
    drain(detector, spans);
    const std::size_t fed = (k + 1) * kBlock;
    if (fed >= next_report) {
      const float fraction = std::min(static_cast<float>(fed) / static_cast<float>(n), 1.0f);
      progress(fraction);
      reported_all = fraction >= 1.0f;
      next_report += step;
    }
  }
  SherpaOnnxVoiceActivityDetectorFlush(detector.get());
  drain(detector, spans);

  for (auto& s : spans) s.end = std::min<std::uint64_t>(s.end, n);
  std::erase_if(spans, [](const Span& s) { return s.start >= s.end; });
  if (!reported_all) progress(1.0f);
  return spans;
}

std::vector<qarn_engine_proto::SpanMs> spans_ms(const std::vector<Span>& spans, std::uint64_t total,
                                                std::uint32_t rate) {
  std::vector<qarn_engine_proto::SpanMs> pairs;
  for (const auto& s : spans) {
    const std::uint64_t start = std::min(s.start, total) * 1000 / rate;
    const std::uint64_t end = std::min(s.end, total) * 1000 / rate;
    if (start < end) pairs.emplace_back(start, end);
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<qarn_engine_proto::SpanMs> merged;
  for (const auto& p : pairs) {
    if (!merged.empty() && p.first <= merged.back().second) merged.back().second = std::max(merged.back().second, p.second);
    else merged.push_back(p);
  }
  return merged;
}

std::vector<Chunk> plan(const std::vector<Span>& spans, std::uint64_t total, std::uint32_t rate) {
  const std::uint64_t max_len = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<float>(rate) * 30.0f));
  const std::uint64_t pad = static_cast<std::uint64_t>(static_cast<float>(rate) * 0.3f);

  std::vector<Chunk> candidates;
  for (const auto& s : spans) {
    const std::uint64_t start = std::min(s.start, total);
    const Chunk c{start > pad ? start - pad : 0, std::min(total, s.end + pad)};
    if (c.start < c.end) candidates.push_back(c);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Chunk& a, const Chunk& b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); });

  std::vector<Chunk> merged;
  for (const auto& c : candidates) {
    if (merged.empty()) {
      merged.push_back(c);
      continue;
    }
    Chunk& last = merged.back();
    const std::uint64_t joined = c.end > last.start ? c.end - last.start : 0;
    if (joined <= max_len) last.end = std::max(last.end, c.end);
    else if (c.start >= last.end) merged.push_back(c);
    else if (c.end > last.end) merged.push_back({last.end, c.end});
    // otherwise the candidate lies inside the last chunk
  }

  std::vector<Chunk> chunks;
  for (const auto& c : merged) {
    const std::uint64_t len = c.end - c.start;
    const std::uint64_t pieces = (len + max_len - 1) / max_len;
    const std::uint64_t size = (len + pieces - 1) / pieces;
    for (std::uint64_t at = c.start; at < c.end; at += size) chunks.push_back({at, std::min(c.end, at + size)});
  }
  return chunks;
}

}  // namespace corvane_engine::vad
