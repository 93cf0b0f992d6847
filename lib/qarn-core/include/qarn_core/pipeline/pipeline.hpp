// The transcription job runner of the desktop program. One `Pipeline` exists
// per application: the shell builds it at start-up (constructor, then the
// `with_*` builder steps) and shares it with every command and service. A job
// turns one meeting, by its id, from the audio files in its folder into a
// stored, speaker-attributed transcript and leaves it "ready", or "failed"
// with a sentence the user can read.
//
// A job holds, in this order, its in-progress registration, its admission
// hold and its scheduler turn, and releases them in reverse. The scheduler
// and the admission gate are the pipeline's own (by default the process-wide
// ones), so a test can give a pipeline a gate and a scheduler of its own.
//
// This header is what the shell calls. The steps of a job are free functions
// in the pipeline's private headers (lib/qarn-core/src/pipeline/): the shared
// state and helpers (job_env), foreground and background jobs and their body
// (run_job), the recorded road (recorded), the import road (import_audio),
// transcription (transcribe), storing and finishing (storing), the speaker
// stage (speaker_stage) and the start-up re-queue (requeue).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_core::lexicon {
class Lexicon;
}

namespace qarn_core::pipeline {

namespace select {
class GpuProbe;
class Clock;
}  // namespace select

namespace priority {
class Scheduler;
}

namespace admission {
class Admission;
}

namespace speakers {
struct Outcome;
}

using LexiconPtr = std::shared_ptr<const lexicon::Lexicon>;

// Why speaker work on a meeting is refused (Error::Invalid), finished
// sentences for the user: the meeting is not ready, or a re-detection found
// nothing to work with.
inline constexpr std::string_view kStillProcessing = "The meeting is still being processed.";
inline constexpr std::string_view kNoTranscript = "This meeting has no finished transcript.";
inline constexpr std::string_view kAudioGone = "The recording's audio is not on this device.";
inline constexpr std::string_view kNothingDiarized = "The speakers could not be detected again.";

// What the steps of every job share (pipeline/job_env.hpp).
struct JobEnv;

// What the disk lacks for processing a meeting that asks for `bytes` free
// (`room::to_process`): the shell's rule, asked on the blocking pool while a
// job that ran out of room waits.
using RoomCheck = std::function<RoomShort(std::uint64_t bytes)>;

// The end of a recording its recorder could not save: the job saves it
// before anything else, as the meeting's length.
struct RecordedEnd {
  std::int64_t ended_at = 0;
  std::int64_t duration_ms = 0;
};

class Pipeline {
 public:
  Pipeline(Db db, EngineSet engines, LexiconPtr lexicon, std::shared_ptr<PipelineEvents> events);
  Pipeline(Pipeline&&) noexcept;
  Pipeline& operator=(Pipeline&&) noexcept;
  ~Pipeline();

  // Builder steps, before the pipeline is shared.
  Pipeline with_data_dir(std::filesystem::path folder) &&;
  Pipeline with_engine_choice(settings::EngineChoice choice) &&;
  // The probe and the clock of the GPU wait; the system ones by default.
  Pipeline with_gpu_probe(std::shared_ptr<select::GpuProbe> probe) &&;
  Pipeline with_clock(std::shared_ptr<select::Clock> clock) &&;
  // The scheduler that orders the jobs and the gate that admits them; the
  // process-wide ones by default, which every other job of the program
  // (voice enrolment, the updater) also goes through.
  Pipeline with_scheduler(std::shared_ptr<priority::Scheduler> scheduler) &&;
  Pipeline with_admission(std::shared_ptr<admission::Admission> gate) &&;
  // With a room check, a job that runs out of room on the disk (the tracks,
  // the mix, the recogniser's WAV, the database, the speakers) is not ended
  // as failed: it lets go of its turn, waits by the pipeline's clock until
  // the check finds the room its processing writes, and runs again; a
  // meeting deleted meanwhile ends its wait. Without one it fails as any
  // other job.
  Pipeline with_room_check(RoomCheck check) &&;

  // Settings the shell changes while jobs run; a running job keeps the ones
  // it started with.
  void set_engine_choice(settings::EngineChoice choice);
  void set_lexicon(LexiconPtr lexicon);
  // The lexicon jobs that start now are given.
  LexiconPtr lexicon() const;
  // Whether the shell gave a GPU engine.
  bool has_gpu() const;

  // The foreground job of one meeting; `end` is saved first when given and
  // the meeting has none yet.
  Awaitable<Result<Ran>> process(std::string meeting_id, std::optional<RecordedEnd> end = std::nullopt);
  // A job nobody waits for; gives way to foreground jobs until it commits.
  Awaitable<Result<Ran>> process_background(std::string meeting_id);
  // Meetings cut off by the end of the program whose folder is here, oldest
  // first, each marked waiting. Blocking; the shell calls it at start-up.
  Result<std::vector<std::string>> pending() const;
  // Processes the ids side by side as foreground jobs, which take their
  // turns one at a time; ends when every one of them ended.
  Awaitable<std::vector<std::string>> resume(std::vector<std::string> ids);
  // Runs the speaker stage again for a ready meeting, as a foreground job.
  Awaitable<Result<speakers::Outcome>> redetect_speakers(std::string meeting_id);

  // The shared state of the steps, for their tests.
  friend const std::shared_ptr<JobEnv>& env_of(const Pipeline& pipeline);

 private:
  std::shared_ptr<JobEnv> env_;
};

}  // namespace qarn_core::pipeline
