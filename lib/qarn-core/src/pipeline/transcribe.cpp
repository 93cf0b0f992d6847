// The transcription step of a job (see transcribe.hpp).
#include "pipeline/transcribe.hpp"

#include <cmath>

#include <fmt/format.h>

#include "pipeline/run_job.hpp"
#include "pipeline/speaker_stage.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/pipeline/track_transcription.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_log/log.hpp"
#include "pipeline/log_target.hpp"

namespace qarn_core::pipeline {
namespace {

}  // namespace

ProgressSink engine_progress(const JobEnv& env, std::string meeting_id, std::size_t track_index,
                             std::size_t track_count) {
  return [events = env.events, meeting_id = std::move(meeting_id), track_index, track_count](std::string_view stage,
                                                                                             float fraction) {
    if (auto report = job_progress(stage, fraction, track_index, track_count))
      events->progress(meeting_id, report->first, report->second);
  };
}

Awaitable<Result<Transcribed>> transcribe(const JobEnv& env, const JobContext& context, std::string meeting_id,
                                          const std::vector<Job>& jobs) {
  auto snapshot = env.live.lexicon();
  const auto choice = env.live.engine_choice();
  auto on_wait = [events = env.events, meeting_id](std::chrono::nanoseconds waited,
                                                   const gpu_guard::GpuStatus& status) {
    qarn_log::info(kLogTarget, "meeting {}: GPU busy ({}), waited {}", meeting_id, gpu_guard::debug_text(status),
                   qarn_engine_proto::format_duration(waited));
    events->progress(meeting_id, kStageWaitingGpu, gpu_wait_fraction(waited));
  };
  const bool has_gpu = static_cast<bool>(context.gpu);
  auto choosing = select::choose(env.probe, env.clock, std::move(on_wait), choice, has_gpu);
  const bool use_gpu = co_await priority::yield_point(context.background, std::move(choosing));
  auto run = co_await transcribe_on(env, context, meeting_id, jobs, snapshot, use_gpu);
  if (use_gpu && has_gpu) co_await release_gpu_engine(context.gpu);
  if (!run && use_gpu) {
    qarn_log::warn(kLogTarget, "meeting {}: the GPU engine failed ({}); using the CPU engine", meeting_id,
                   run.error().message());
    co_return co_await transcribe_on(env, context, std::move(meeting_id), jobs, std::move(snapshot), false);
  }
  co_return run;
}

Awaitable<Result<Transcribed>> transcribe_on(const JobEnv& env, const JobContext& context, std::string meeting_id,
                                             const std::vector<Job>& jobs, LexiconPtr lexicon, bool use_gpu) {
  static const lexicon::Lexicon kNoLexicon;
  const lexicon::Lexicon& words_lexicon = lexicon ? *lexicon : kNoLexicon;
  EnginePtr engine = use_gpu && context.gpu ? context.gpu : context.cpu;

  progress(env, meeting_id, kStageModels, 0.0f);
  auto prepared = co_await engine->prepare(engine_progress(env, meeting_id, 0, 1));
  if (!prepared) co_return fail(Error(std::move(prepared).error()));
  progress(env, meeting_id, kStageModels, 1.0f);
  progress(env, meeting_id, kStageTranscribe, 0.0f);

  Transcribed out;
  std::string model;
  const std::size_t n = jobs.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Job& job = jobs[i];
    auto track = co_await transcribe_track(*engine, job.path, job.kind, std::string(job.speaker_key), words_lexicon,
                                           engine_progress(env, meeting_id, i, n));
    if (!track) co_return fail(std::move(track).error());
    out.words.emplace_back(job.kind, std::move(track->rows));
    model = std::move(track->model);
    progress(env, meeting_id, kStageTranscribe, static_cast<float>(i + 1) / static_cast<float>(n));
  }
  out.diarization = co_await diarize(env, context, meeting_id, jobs, engine, use_gpu);
  out.engine_label = engine_label(use_gpu, model);
  co_return out;
}

}  // namespace qarn_core::pipeline
