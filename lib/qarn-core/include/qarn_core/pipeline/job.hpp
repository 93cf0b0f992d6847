// The small records a pipeline job passes between its steps: the runner's
// outcome (`Ran`), one track handed to transcription and the speaker stage
// (`Job`), the engines the shell hands the pipeline (`EngineSet`), what a
// transcription run returns (`Transcribed`), and the reporting interface the
// shell implements (`PipelineEvents`).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_engine_proto {
class Engine;
}

namespace qarn_core::pipeline {

using EnginePtr = std::shared_ptr<qarn_engine_proto::Engine>;

// The engines built by the shell at start-up. The CPU engine is always there;
// the GPU engine only when one is configured.
struct EngineSet {
  EnginePtr cpu;
  EnginePtr gpu;  // null without a GPU engine
};

// Progress stage names, in the order a job reports them.
inline constexpr std::string_view kStageQueued = "queued";
inline constexpr std::string_view kStageAudio = "audio";
inline constexpr std::string_view kStageBleed = "bleed";
inline constexpr std::string_view kStageWaitingGpu = "waiting_gpu";
inline constexpr std::string_view kStageModels = "models";
inline constexpr std::string_view kStageTranscribe = "transcribe";
inline constexpr std::string_view kStageSpeakers = "speakers";
inline constexpr std::string_view kStageStore = "store";

// The speaker key every word of a track carries until speakers are attributed.
inline constexpr std::string_view kSpeakerYou = "you";          // microphone
inline constexpr std::string_view kSpeakerOthers = "others";    // system audio
inline constexpr std::string_view kSpeakerUnknown = "unknown";  // imported mix

// Called from job tasks on any worker thread, also for several meetings at
// once: implementations must be thread-safe.
class PipelineEvents {
 public:
  virtual ~PipelineEvents() = default;
  // `fraction` is already limited to 0..1.
  virtual void progress(std::string_view meeting_id, std::string_view stage, float fraction) = 0;
  // The meeting's row changed; listeners reload it.
  virtual void updated(std::string_view meeting_id) = 0;
  // The meeting's job ended successfully and the meeting is ready.
  virtual void finished(std::string_view meeting_id) = 0;
};

// The outcome of a job that did not fail. `gave_way` is true only for a
// background job that stepped aside for a foreground job before committing;
// its meeting must be processed again.
struct Ran {
  bool gave_way = false;
  friend bool operator==(const Ran&, const Ran&) = default;
};

// One track of a run, in transcription order.
struct Job {
  std::filesystem::path path;
  std::string_view speaker_key;  // one of the kSpeaker* constants
  repo::TrackKind kind = repo::TrackKind::Mic;
};

using TrackWords = std::pair<repo::TrackKind, std::vector<repo::WordRow>>;
using TrackDiarization = std::pair<repo::TrackKind, qarn_engine_proto::DiarizeResult>;

// What transcribing a meeting's tracks returns.
struct Transcribed {
  // One entry per job in job order, also for a track without words.
  std::vector<TrackWords> words;
  // "gpu" or "onnx", ":", then the recognition model of the last track.
  std::string engine_label;
  // One entry per track whose diarization succeeded, in job order.
  std::vector<TrackDiarization> diarization;
};

}  // namespace qarn_core::pipeline
