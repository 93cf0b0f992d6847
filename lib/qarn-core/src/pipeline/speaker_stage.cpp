// The speaker stage of a job and speaker re-detection (see speaker_stage.hpp).
#include "pipeline/speaker_stage.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pipeline/run_job.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/files.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/pipeline/track_files.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_log/log.hpp"
#include "pipeline/log_target.hpp"

namespace qarn_core::pipeline {
namespace {

// The engine's own progress for these calls never reaches the front end.
void ignore_progress(std::string_view, float) {}

std::vector<speakers::TrackInput> pair_with_jobs(std::vector<TrackDiarization> diarization,
                                                 const std::vector<Job>& jobs) {
  std::vector<speakers::TrackInput> inputs;
  for (auto& [kind, result] : diarization) {
    auto job = std::find_if(jobs.begin(), jobs.end(), [kind = kind](const Job& j) { return j.kind == kind; });
    if (job == jobs.end()) continue;
    inputs.push_back(speakers::TrackInput{job->path, std::move(result), kind});
  }
  return inputs;
}

void log_outcome(std::string_view prefix, std::string_view meeting_id, const speakers::Outcome& o) {
  qarn_log::info(kLogTarget, "meeting {}: {}{} speakers, {} questions, {} samples, {} echo dropped, {} folded, {} silent",
                 meeting_id, prefix, o.speakers, o.questions, o.samples, o.dropped_echo, o.folded, o.silent);
}

}  // namespace

Awaitable<std::vector<TrackDiarization>> diarize(const JobEnv& env, const JobContext& context,
                                                 std::string meeting_id, const std::vector<Job>& jobs,
                                                 EnginePtr engine, bool use_gpu) {
  const ProgressSink quiet = ignore_progress;
  progress(env, meeting_id, kStageSpeakers, 0.0f);
  std::vector<TrackDiarization> diarized;
  diarized.reserve(jobs.size());
  const auto n = jobs.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Job& job = jobs[i];
    std::string path = job.path.string();
    if (!is_valid_utf8(path)) continue;
    qarn_engine_proto::DiarizeReq request{path, std::nullopt, std::nullopt};
    auto result = co_await engine->diarize(request, quiet);
    if (!result && use_gpu) {
      qarn_log::warn(kLogTarget, "meeting {}: the GPU engine cannot diarize ({}); trying the CPU engine", meeting_id,
                     result.error().message());
      result = co_await context.cpu->diarize(request, quiet);
    }
    if (!result) {
      qarn_log::warn(kLogTarget, "meeting {}: cannot diarize {}: {}", meeting_id, repo::debug_name(job.kind),
                     result.error().message());
    } else {
      diarized.emplace_back(job.kind, std::move(*result));
    }
    progress(env, meeting_id, kStageSpeakers, static_cast<float>(i + 1) / (2.0f * static_cast<float>(n)));
  }
  co_return diarized;
}

Awaitable<Result<void>> identify(const JobEnv& env, const JobContext& context,
                                 std::vector<TrackDiarization> diarization, std::string meeting_id,
                                 const std::vector<Job>& jobs) {
  auto inputs = pair_with_jobs(std::move(diarization), jobs);
  if (inputs.empty()) co_return Result<void>{};
  const ProgressSink quiet = ignore_progress;
  Result<speakers::Outcome> outcome = fail(Error::invalid("speaker attribution did not run"));
  auto ready = co_await context.cpu->prepare(quiet);
  if (!ready) {
    outcome = fail(Error(std::move(ready).error()));
  } else {
    outcome = co_await speakers::run(env.db, data_dir(env), context.cpu, meeting_id, std::move(inputs));
  }
  if (outcome) {
    log_outcome("", meeting_id, *outcome);
  } else if (outcome.error().no_room()) {
    // Speakers left unknown for want of room would stay so: the job waits
    // for room like any other step.
    co_return fail(std::move(outcome).error());
  } else {
    qarn_log::warn(kLogTarget, "meeting {}: speaker identification failed: {}", meeting_id,
                   outcome.error().message());
  }
  progress(env, meeting_id, kStageSpeakers, 1.0f);
  co_return Result<void>{};
}

Awaitable<Result<repo::Meeting>> ready_meeting(const JobEnv& env, std::string meeting_id) {
  // Callables are named before they reach a co_await expression: g++ 12
  // destroys closure temporaries of such expressions twice.
  auto load = [meeting_id](const Db& database) -> Result<repo::Meeting> {
    auto found = QARN_TRY(repo::MeetingRepo(database).get(meeting_id));
    if (!found) return fail(Error::not_found(fmt::format("meeting {}", meeting_id)));
    return std::move(*found);
  };
  auto loaded = co_await db(env, load);
  if (!loaded) co_return fail(std::move(loaded).error());
  switch (loaded->status) {
    case repo::Status::recording:
    case repo::Status::processing:
      co_return fail(Error::invalid(std::string(kStillProcessing)));
    case repo::Status::failed:
      co_return fail(Error::invalid(std::string(kNoTranscript)));
    case repo::Status::ready:
      break;
  }
  co_return std::move(*loaded);
}

namespace {

struct TrackFile {
  repo::TrackKind kind;
  std::filesystem::path path;
};

const TrackFile* first_of(const std::vector<TrackFile>& files, repo::TrackKind kind) {
  auto found = std::find_if(files.begin(), files.end(), [kind](const TrackFile& f) { return f.kind == kind; });
  return found == files.end() ? nullptr : &*found;
}

}  // namespace

Awaitable<Result<speakers::Outcome>> redetect_speakers(JobEnvPtr env, std::string meeting_id) {
  InProgress registration = InProgress::rework(meeting_id);
  auto hold = env->admission->admit();
  if (!hold) co_return fail(Error::invalid(std::string(admission::kInstallingText)));
  // Declared before the turn so that it is removed before the turn goes.
  std::optional<TempFile> masked;
  std::optional<priority::Turn> turn;
  auto steps = [&]() -> Awaitable<Result<speakers::Outcome>> {
    QARN_CO_CHECK(co_await ready_meeting(*env, meeting_id));
    turn.emplace(co_await env->scheduler->foreground_turn());
    QARN_CO_CHECK(co_await ready_meeting(*env, meeting_id));
    QARN_CO_TRY(folder, meeting_dir(*env, meeting_id));
    auto list_tracks = [meeting_id](const Db& database) { return repo::TrackRepo(database).for_meeting(meeting_id); };
    QARN_CO_TRY(rows, co_await db(*env, list_tracks));
    if (rows.empty()) co_return fail(Error::invalid(std::string(kAudioGone)));
    std::vector<TrackFile> files;
    for (const auto& row : rows) {
      QARN_CO_TRY(path, safe_join(folder, row.file));
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) co_return fail(Error::invalid(std::string(kAudioGone)));
      files.push_back(TrackFile{row.kind, std::move(path)});
    }
    std::stable_sort(files.begin(), files.end(), [](const TrackFile& a, const TrackFile& b) { return a.kind < b.kind; });

    std::vector<Job> jobs;
    const TrackFile* mic = first_of(files, repo::TrackKind::Mic);
    const TrackFile* system = first_of(files, repo::TrackKind::System);
    const TrackFile* mixed = first_of(files, repo::TrackKind::Mixed);
    if (mic) {
      std::filesystem::path mic_path = mic->path;
      if (system) {
        masked.emplace(folder / kMicSpeakersFile);
        auto mask = [mic = mic->path, system = system->path, out = masked->path()]() {
          return write_masked_mic(mic, system, out);
        };
        QARN_CO_CHECK(co_await blocking(mask));
        mic_path = masked->path();
      }
      jobs.push_back(Job{std::move(mic_path), kSpeakerYou, repo::TrackKind::Mic});
    }
    if (system) jobs.push_back(Job{system->path, kSpeakerOthers, repo::TrackKind::System});
    if (mixed) jobs.push_back(Job{mixed->path, kSpeakerUnknown, repo::TrackKind::Mixed});

    // One probe, no waiting for a busy card.
    bool gpu_chosen = false;
    if (env->live.engine_choice() != settings::EngineChoice::Onnx && env->gpu) {
      auto probe_once = [probe = env->probe]() { return probe->check(); };
      auto probed = co_await blocking(probe_once);
      gpu_chosen = probed && std::holds_alternative<gpu_guard::Free>(*probed);
    }
    JobContext context = context_for(*env, nullptr);
    const ProgressSink quiet = ignore_progress;
    EnginePtr engine = gpu_chosen ? env->gpu : env->cpu;
    bool on_gpu = gpu_chosen;
    auto ready = co_await engine->prepare(quiet);
    if (!ready && gpu_chosen) {
      qarn_log::warn(kLogTarget, "meeting {}: the GPU engine cannot start ({}); using the CPU engine", meeting_id,
                     ready.error().message());
      engine = env->cpu;
      on_gpu = false;
      ready = co_await engine->prepare(quiet);
    }
    if (!ready) {
      if (gpu_chosen) co_await release_gpu_engine(env->gpu);
      co_return fail(Error(std::move(ready).error()));
    }
    auto diarized = co_await diarize(*env, context, meeting_id, jobs, engine, on_gpu);
    if (gpu_chosen) co_await release_gpu_engine(env->gpu);
    if (diarized.empty()) {
      progress(*env, meeting_id, kStageSpeakers, 1.0f);
      co_return fail(Error::invalid(std::string(kNothingDiarized)));
    }
    auto inputs = pair_with_jobs(std::move(diarized), jobs);
    auto cpu_ready = co_await env->cpu->prepare(quiet);
    if (!cpu_ready) co_return fail(Error(std::move(cpu_ready).error()));
    auto attributed = co_await speakers::run(env->db, data_dir(*env), env->cpu, meeting_id, std::move(inputs));
    progress(*env, meeting_id, kStageSpeakers, 1.0f);
    if (!attributed) co_return fail(std::move(attributed).error());
    log_outcome("speakers detected again: ", meeting_id, *attributed);
    env->events->updated(meeting_id);
    co_return std::move(*attributed);
  };
  auto outcome = co_await steps();
  // Released in this order: the temporary file, the turn, the hold, the
  // registration.
  masked.reset();
  turn.reset();
  hold.reset();
  co_return outcome;
}

}  // namespace qarn_core::pipeline
