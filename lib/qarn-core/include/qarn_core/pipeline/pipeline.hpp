// The transcription job runner of the desktop program. One `Pipeline` exists
// per application: the shell builds it at start-up (constructor, then the
// `with_*` builder steps) and shares it with every command and service. A job
// turns one meeting, by its id, from the audio files in its folder into a
// stored, speaker-attributed transcript and leaves it "ready", or "failed"
// with a sentence the user can read.
//
// A job holds, in this order, its in-progress registration, its admission
// hold and its scheduler turn, and releases them in reverse. Database and file
// work runs on the blocking pool (`db`, `blocking`); engine work goes through
// the job's `JobContext`, whose engines are `Yielding` wrappers bound to the
// job, so a background job can give way at every engine wait.
//
// The stages live in files of their own beside pipeline.cpp: the recorded
// road, transcription, storing and finishing; the import road
// (import_audio.cpp); the speaker stage (speaker_stage.cpp); background jobs
// and the start-up re-queue (requeue.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db.hpp"
#include "qarn_core/error.hpp"
#include "qarn_core/pipeline/blocking.hpp"
#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/pipeline/priority.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/runtime.hpp"
#include "qarn_core/settings.hpp"

namespace qarn_core::lexicon {
class Lexicon;
}

namespace qarn_core::pipeline {

namespace select {
class GpuProbe;
class Clock;
}  // namespace select

namespace speakers {
struct Outcome;
}

using LexiconPtr = std::shared_ptr<const lexicon::Lexicon>;
// An engine progress sink: (stage, fraction).
using ProgressSink = std::function<void(std::string_view stage, float fraction)>;

// What the steps of one job reach the engines through. For a background job
// the engines are wrappers bound to that job's `Background`, so each engine
// wait is a point where the job may give way; for a foreground job they are
// the pipeline's own wrappers and `background` is null.
struct JobContext {
  priority::BackgroundPtr background;
  EnginePtr cpu;
  EnginePtr gpu;  // null without a GPU engine
};

// The message a user sees for a job that failed with `error`.
std::string user_message(const Error& error);

// Settles the meeting's waiting mark for a job's outcome: a job that gave way
// stays waiting, every other outcome removes the mark. Gives `outcome` back.
Result<Ran> job_ended(std::string_view meeting_id, Result<Ran> outcome);

// The length of an audio file (WAV or FLAC header) in milliseconds; NoAudio
// "{} holds no audio" when it has none or cannot be read.
Awaitable<Result<std::int64_t>> audio_ms(std::filesystem::path path);

// Lets the GPU engine's worker go; a failure is only logged ("cannot release
// the GPU engine: {}").
Awaitable<void> release_gpu_engine(EnginePtr engine);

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

  void set_engine_choice(settings::EngineChoice choice);
  settings::EngineChoice engine_choice() const;
  // A snapshot: a running job keeps the lexicon it started with.
  LexiconPtr lexicon() const;
  void set_lexicon(LexiconPtr lexicon);

  // The meeting's folder under the own data folder, else under the
  // process-wide one (which must have been set by then).
  Result<std::filesystem::path> meeting_dir(std::string_view meeting_id) const;
  // The own data folder, else the process-wide one.
  std::filesystem::path data_dir() const;
  // Reports progress with the fraction limited to 0..1 (NaN passes).
  void progress(std::string_view meeting_id, std::string_view stage, float fraction) const;

  const std::shared_ptr<PipelineEvents>& events() const { return events_; }
  const std::shared_ptr<Db>& database() const { return db_; }
  const std::shared_ptr<select::GpuProbe>& gpu_probe() const { return probe_; }
  const std::shared_ptr<select::Clock>& clock() const { return clock_; }
  const std::shared_ptr<priority::Scheduler>& scheduler() const { return scheduler_; }
  bool has_gpu() const { return static_cast<bool>(gpu_); }
  // The pipeline's own engines, as foreground work calls them.
  const EnginePtr& cpu_engine() const { return cpu_; }
  const EnginePtr& gpu_engine() const { return gpu_; }
  // The engines as one job calls them; null `background` for a foreground job.
  JobContext context_for(priority::BackgroundPtr background) const;

  // Runs `work(const Db&)` on the blocking pool.
  template <class F>
  auto db(F work) const {
    return blocking([database = db_, work = std::move(work)]() mutable { return work(*database); });
  }

  // --- Jobs -----------------------------------------------------------------
  // The foreground job of one meeting.
  Awaitable<Result<Ran>> process(std::string meeting_id);
  // The job body shared by foreground and background jobs.
  Awaitable<Result<Ran>> run_job(std::string meeting_id, bool background);
  // A job nobody waits for; gives way to foreground jobs until it commits.
  Awaitable<Result<Ran>> process_background(std::string meeting_id);
  // Meetings cut off by the end of the program whose folder is here, oldest
  // first, each marked waiting. Blocking.
  Result<std::vector<std::string>> pending() const;
  // Processes the ids one after the other as foreground jobs.
  Awaitable<std::vector<std::string>> resume(std::vector<std::string> ids);

  // --- The roads and their steps ---------------------------------------------
  Awaitable<Result<void>> run_recorded(const JobContext& context, repo::Meeting meeting);
  Awaitable<Result<void>> run_import(const JobContext& context, repo::Meeting meeting);
  // Sets the meeting's end when the recorder left it unset.
  Awaitable<Result<void>> record_end(const repo::Meeting& meeting, std::optional<std::int64_t> duration_ms);
  Awaitable<Result<Transcribed>> transcribe(const JobContext& context, std::string meeting_id,
                                            const std::vector<Job>& jobs);
  Awaitable<Result<Transcribed>> transcribe_on(const JobContext& context, std::string meeting_id,
                                               const std::vector<Job>& jobs, LexiconPtr lexicon, bool use_gpu);
  ProgressSink engine_progress(std::string meeting_id, std::size_t track_index, std::size_t track_count) const;
  Awaitable<Result<void>> store(std::string meeting_id, std::vector<TrackWords> words, std::string engine_label);
  Awaitable<Result<void>> finish(std::string meeting_id);

  // --- Speaker stage ----------------------------------------------------------
  // Diarizes each job's track on `engine`; with `use_gpu`, a failed track is
  // tried once more on the job's CPU engine. Never fails.
  Awaitable<std::vector<TrackDiarization>> diarize(const JobContext& context, std::string meeting_id,
                                                   const std::vector<Job>& jobs, EnginePtr engine, bool use_gpu);
  // Hands the diarized tracks to speaker attribution. Never fails.
  Awaitable<void> identify(const JobContext& context, std::vector<TrackDiarization> diarization,
                           std::string meeting_id, const std::vector<Job>& jobs);
  // The meeting, when its transcript is finished.
  Awaitable<Result<repo::Meeting>> ready_meeting(std::string meeting_id);
  // Runs the speaker stage again for a ready meeting, as a foreground job.
  Awaitable<Result<speakers::Outcome>> redetect_speakers(std::string meeting_id);

 private:
  struct Shared;  // the locked settings: lexicon and engine choice

  std::shared_ptr<Db> db_;
  std::shared_ptr<PipelineEvents> events_;
  EngineSet inner_;  // the engines as the shell gave them
  EnginePtr cpu_;    // `inner_` wrapped for foreground work
  EnginePtr gpu_;
  std::shared_ptr<select::GpuProbe> probe_;
  std::shared_ptr<select::Clock> clock_;
  std::shared_ptr<priority::Scheduler> scheduler_;
  std::unique_ptr<Shared> shared_;
  std::optional<std::filesystem::path> data_dir_;
};

}  // namespace qarn_core::pipeline
