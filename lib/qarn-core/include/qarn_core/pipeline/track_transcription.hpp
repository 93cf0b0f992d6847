// The engine side of transcribing one meeting track: the request sent for
// the track, the correction of its words with the user's vocabulary, the
// rows they become, and how the engine's progress and a wait for a busy
// graphics card turn into the job's progress. The job runner's transcription
// step calls these once per track, on the engine it chose for the run.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "qarn_engine_proto/client.hpp"

namespace qarn_core::pipeline {

// Every request asks for English and sends no primer.
inline constexpr std::string_view kLanguage = "en";
// The longest wait for a busy graphics card; the "waiting_gpu" stage fills
// over this time.
inline constexpr std::chrono::seconds kLongestGpuWait{1200};

// One transcribed track: its rows and the engine's model name.
struct TrackTranscript {
  std::vector<repo::WordRow> rows;
  std::string model;
};

// Sends the track to the engine with the lexicon's hot words, corrects the
// words and numbers them as rows with the track's speaker key. Invalid "path
// is not UTF-8: {}" for a path that cannot be sent; engine failures come back
// as Engine errors.
Awaitable<Result<TrackTranscript>> transcribe_track(qarn_engine_proto::Engine& engine, std::filesystem::path path,
                                                    repo::TrackKind kind, std::string speaker_key,
                                                    const lexicon::Lexicon& lexicon,
                                                    qarn_engine_proto::ProgressFn progress);

// The job progress (stage, fraction) for one engine progress event while
// track `index` of `count` is transcribed: "asr" fills the "transcribe" stage
// track by track, "models" passes through, every other stage is dropped. A
// fraction that is not finite counts as 0; it is limited to 0..1.
std::optional<std::pair<std::string_view, float>> job_progress(std::string_view engine_stage, float fraction,
                                                               std::size_t index, std::size_t count);

// The "waiting_gpu" fraction after `waited`: the share of the longest wait,
// at most 1.
float gpu_wait_fraction(std::chrono::nanoseconds waited);

// "gpu" or "onnx", ":", then the model of the run's last track.
std::string engine_label(bool gpu, std::string_view model);

}  // namespace qarn_core::pipeline
