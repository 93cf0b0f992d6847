// The engine's operations: which models each request needs, loading them on
// first use into the state's slots, progress while the work goes on, and the
// final answer. Checks run in a fixed order so the first failing one decides
// the message: the request's own values, then the audio file, then models.
#include "corvane_engine/engine.hpp"

#include <sched.h>

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "corvane_engine/models/install.hpp"
#include "corvane_engine/timeline.hpp"
#include "corvane_engine/vad.hpp"
#include "qarn_support/text.hpp"

namespace corvane_engine {

using namespace qarn_engine_proto;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoModelsDir = "no --models-dir was given";
constexpr const char* kDictationOnly = "this engine runs for dictation and has no speaker models";

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) {
  std::fprintf(stderr, "corvane-engine: %s\n", fmt::format(format, std::forward<Args>(args)...).c_str());
}

bool is_english(std::string_view text) {
  const std::string language = qarn_support::ascii_lower(text);
  return language == "en" || language.starts_with("en-");
}

Outcome<EventKind> fetch_model(const Args& args, const FetchReq& req) {
  if (!args.models_dir) return failed(kNoModelsDir);
  auto manifest = QARN_TRY(models::manifest());
  QARN_CHECK(models::ensure_from(manifest, req.model_id, *args.models_dir,
                                 [](const std::string& url, models::ByteSink& sink) {
                                   return models::download(url, sink);
                                 }));
  return FetchResult{req.model_id};
}

}  // namespace

std::vector<std::string> ops(bool dictation) {
  if (dictation) return {"hello", "transcribe", "prepare", "vad", "fetch"};
  return {"hello", "transcribe", "prepare", "diarize", "embed", "vad", "fetch"};
}

std::int32_t thread_count(const std::optional<std::int32_t>& requested) {
  if (requested) return *requested;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set) / 2);
}

Outcome<fs::path> Engine::models_dir() const {
  if (!args_.models_dir) return failed(kNoModelsDir);
  return fs::path(*args_.models_dir);
}

Outcome<SpeechSlot*> Engine::load(const ProgressFn& progress) {
  if (speech_) return &*speech_;
  const auto dir = QARN_TRY(models_dir());
  progress("models", 0.0f);
  const auto vad_folder = QARN_TRY(models::ensure(kVadModelId, dir));
  const auto asr_folder = QARN_TRY(models::ensure(args_.asr_model, dir));
  const std::int32_t threads = thread_count(args_.threads);
  const auto started = Clock::now();
  auto asr = QARN_TRY(asr::Asr::load(asr_folder, threads, args_.length_reward));
  log_line("loaded {} with {} threads in {:.1f} s", args_.asr_model, threads, seconds_since(started));
  progress("models", 1.0f);
  speech_.emplace(SpeechSlot{vad_folder / kVadModelFile, std::move(asr)});
  return &*speech_;
}

Outcome<EventKind> Engine::transcribe(const TranscribeReq& req, const ProgressFn& progress) {
  if (!is_english(req.language)) return failed(fmt::format("language {} is not supported (en only)", req.language));
  const auto samples = QARN_TRY(read_audio(req.audio_path));
  const std::string hot = asr::hotwords(req.lexicon);
  const SpeechSlot* speech = QARN_TRY(load(progress));

  const auto started = Clock::now();
  const auto segments =
      QARN_TRY(vad::detect(speech->vad_model, samples, [&](float fraction) { progress("vad", fraction); }));
  const auto chunks = vad::plan(segments, samples.size(), kSampleRate);
  log_line("{} speech segments, {} chunks", segments.size(), chunks.size());

  progress("asr", 0.0f);
  std::vector<Word> words;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const auto& chunk = chunks[i];
    const std::span<const float> part(samples.data() + chunk.start, chunk.end - chunk.start);
    auto chunk_words = QARN_TRY(speech->asr.transcribe(part, samples_to_ms(chunk.start), hot));
    words.insert(words.end(), std::make_move_iterator(chunk_words.begin()), std::make_move_iterator(chunk_words.end()));
    progress("asr", std::min(1.0f, static_cast<float>(i + 1) / static_cast<float>(chunks.size())));
  }
  if (chunks.empty()) progress("asr", 1.0f);
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
    return std::tie(a.start_ms, a.end_ms) < std::tie(b.start_ms, b.end_ms);
  });

  const double audio_s = static_cast<double>(samples.size()) / kSampleRate;
  const double work_s = std::max(seconds_since(started), 0.001);
  const double rtfx = audio_s / work_s;
  log_line("{:.1f} s of audio in {:.1f} s (RTFx {:.1f})", audio_s, work_s, rtfx);
  const float reported = std::isfinite(static_cast<float>(rtfx)) ? static_cast<float>(rtfx) : 0.0f;
  return TranscribeResult{std::move(words), args_.asr_model, reported};
}

Outcome<EventKind> Engine::vad(const VadReq& req) {
  const auto samples = QARN_TRY(read_audio(req.audio_path));
  const auto dir = QARN_TRY(models_dir());
  const auto folder = QARN_TRY(models::ensure(kVadModelId, dir));
  const auto segments = QARN_TRY(vad::detect(folder / kVadModelFile, samples, [](float) {}));
  auto spans = vad::spans_ms(segments, samples.size(), kSampleRate);
  std::uint64_t speech_ms = 0;
  for (const auto& [start, end] : spans) speech_ms += end - start;
  return VadResult{std::move(spans), speech_ms, samples_to_ms(samples.size())};
}

Outcome<EventKind> Engine::diarize(const DiarizeReq& req, const ProgressFn& progress) {
  if (args_.dictation) return failed(kDictationOnly);
  QARN_CHECK(diar::check_bounds(req.min_speakers, req.max_speakers));
  const auto samples = QARN_TRY(read_audio(req.audio_path));
  if (!diarizer_) {
    const auto dir = QARN_TRY(models_dir());
    progress("models", 0.0f);
    const auto segmentation = QARN_TRY(models::ensure(kSegmentationModelId, dir)) / kSegmentationModelFile;
    const auto speaker = QARN_TRY(models::ensure(kSpeakerModelId, dir)) / kSpeakerModelFile;
    diarizer_.emplace(QARN_TRY(diar::Diarizer::load(segmentation, speaker, thread_count(args_.threads))));
    progress("models", 1.0f);
  }

  const auto started = Clock::now();
  progress("diarize", 0.0f);
  auto turns = QARN_TRY(diarizer_->run(samples, req.min_speakers, req.max_speakers));
  progress("diarize", 1.0f);
  std::set<std::uint32_t> speakers;
  for (const auto& t : turns) speakers.insert(t.speaker);
  log_line("diarized {:.1f} s of audio in {:.1f} s: {} turns, {} speakers",
           static_cast<double>(samples.size()) / kSampleRate, seconds_since(started), turns.size(), speakers.size());
  return DiarizeResult{std::move(turns), kDiarizeModelName};
}

Outcome<EventKind> Engine::embed(const EmbedReq& req) {
  if (args_.dictation) return failed(kDictationOnly);
  if (req.spans_ms.empty()) return failed("embed needs at least one span");
  for (const auto& [start, end] : req.spans_ms)
    if (end <= start) return failed(fmt::format("span [{}, {}] does not end after it starts", start, end));
  const auto samples = QARN_TRY(read_audio(req.audio_path));
  const auto gathered = embed::gather(samples, embed::ranges(req.spans_ms, samples.size(), kSampleRate));
  if (gathered.empty()) return failed("the spans hold no audio (the file is shorter)");
  if (!embedder_) {
    const auto dir = QARN_TRY(models_dir());
    const auto speaker = QARN_TRY(models::ensure(kSpeakerModelId, dir)) / kSpeakerModelFile;
    embedder_.emplace(QARN_TRY(embed::Embedder::load(speaker, thread_count(args_.threads))));
  }
  auto embedding = QARN_TRY(embedder_->embed(gathered));
  return EmbedResult{std::move(embedding), kEmbedModelName, kEmbedSpace, samples_to_ms(gathered.size())};
}

Outcome<EventKind> Engine::prepare(const ProgressFn& progress) {
  QARN_CHECK(load(progress));
  if (args_.dictation) return Prepared{};
  const auto dir = QARN_TRY(models_dir());
  QARN_CHECK(models::ensure(kSegmentationModelId, dir));
  QARN_CHECK(models::ensure(kSpeakerModelId, dir));
  return Prepared{};
}

Outcome<EventKind> Engine::handle(EventWriter& out, std::uint64_t id, const Op& op) {
  const ProgressFn progress = [&out, id](const std::string& stage, float fraction) {
    const float clamped = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    emit(out, id, Progress{stage, clamped});
  };
  return std::visit(
      [&](const auto& req) -> Outcome<EventKind> {
        using T = std::decay_t<decltype(req)>;
        if constexpr (std::is_same_v<T, HelloReq>)
          return HelloResult{kEngineName, kEngineVersion, kEngineDevice, ops(args_.dictation)};
        else if constexpr (std::is_same_v<T, TranscribeReq>) return transcribe(req, progress);
        else if constexpr (std::is_same_v<T, DiarizeReq>) return diarize(req, progress);
        else if constexpr (std::is_same_v<T, EmbedReq>) return embed(req);
        else if constexpr (std::is_same_v<T, VadReq>) return vad(req);
        else if constexpr (std::is_same_v<T, PrepareReq>) return prepare(progress);
        else if constexpr (std::is_same_v<T, FetchReq>) return fetch_model(args_, req);
        else return failed("shutdown is handled by the request loop");
      },
      op);
}

}  // namespace corvane_engine
