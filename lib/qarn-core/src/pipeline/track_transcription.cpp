#include "qarn_core/pipeline/track_transcription.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qarn_core/pipeline/merge.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core::pipeline {

Awaitable<Result<TrackTranscript>> transcribe_track(qarn_engine_proto::Engine& engine, std::filesystem::path path,
                                                    repo::TrackKind kind, std::string speaker_key,
                                                    const lexicon::Lexicon& lexicon,
                                                    qarn_engine_proto::ProgressFn progress) {
  auto audio_path = path.string();
  if (!is_valid_utf8(audio_path)) co_return fail(Error::invalid(fmt::format("path is not UTF-8: {}", audio_path)));
  qarn_engine_proto::TranscribeReq request{std::move(audio_path), std::string(kLanguage), lexicon.hot_words(),
                                           std::nullopt};
  auto result = co_await engine.transcribe(std::move(request), std::move(progress));
  if (!result) co_return fail(Error(std::move(result).error()));
  lexicon.correct(result->words);
  TrackTranscript out;
  out.rows = merge::to_rows(std::move(result->words), kind, speaker_key);
  out.model = std::move(result->model);
  co_return out;
}

std::optional<std::pair<std::string_view, float>> job_progress(std::string_view engine_stage, float fraction,
                                                               std::size_t index, std::size_t count) {
  if (!std::isfinite(fraction)) fraction = 0.0f;
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  if (engine_stage == "asr" && count > 0)
    return std::pair(std::string_view("transcribe"),
                     (static_cast<float>(index) + fraction) / static_cast<float>(count));
  if (engine_stage == "models") return std::pair(std::string_view("models"), fraction);
  return std::nullopt;
}

float gpu_wait_fraction(std::chrono::nanoseconds waited) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(waited);
  const float seconds = static_cast<float>(whole.count()) +
                        static_cast<float>((waited - whole).count()) / 1'000'000'000.0f;
  return std::min(seconds / static_cast<float>(kLongestGpuWait.count()), 1.0f);
}

std::string engine_label(bool gpu, std::string_view model) {
  return fmt::format("{}:{}", gpu ? "gpu" : "onnx", model);
}

}  // namespace qarn_core::pipeline
