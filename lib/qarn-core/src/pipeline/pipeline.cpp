// The job runner: construction and settings of the pipeline, the foreground
// entry point, the job body every job runs and the handling of its outcome.
#include "qarn_core/pipeline/pipeline.hpp"

#include <cmath>

#include <fmt/format.h>

#include "qarn_audio/import.hpp"
#include "qarn_core/in_progress.hpp"
#include "qarn_core/paths.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/pipeline/yielding.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"

namespace qarn_core::pipeline {
namespace {

constexpr std::string_view kLogTarget = "qarn_core::pipeline";

std::string engine_message(const qarn_engine_proto::Error& error) {
  using Kind = qarn_engine_proto::Error::Kind;
  switch (error.kind()) {
    case Kind::Spawn:
      return "The transcription engine could not be started.";
    case Kind::Io:
      return "The transcription engine could not be reached.";
    case Kind::Protocol:
      return "The transcription engine sent a reply the app could not read.";
    case Kind::Engine:
      return fmt::format("Transcription failed: {}", error.text());
    case Kind::Exited:
      return "The transcription engine stopped unexpectedly.";
    case Kind::TimedOut: {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(error.timeout()).count();
      const auto minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
      return fmt::format("The transcription engine was stopped after {} minutes without finishing.", minutes);
    }
    case Kind::BreakerOpen:
      return error.message();
    case Kind::PathMap:
      return "The audio file could not be handed to the transcription engine.";
    default:
      return "The meeting could not be processed.";
  }
}

EnginePtr wrap(const EnginePtr& engine, priority::BackgroundPtr background) {
  if (!engine) return nullptr;
  return std::make_shared<priority::Yielding>(engine, std::move(background));
}

}  // namespace

struct Pipeline::Shared {
  mutable std::shared_mutex lexicon_mutex;
  LexiconPtr lexicon;
  mutable std::mutex choice_mutex;
  settings::EngineChoice choice = settings::EngineChoice::Auto;
};

std::string user_message(const Error& error) {
  using Kind = Error::Kind;
  switch (error.kind()) {
    case Kind::Sqlite:
    case Kind::SchemaTooNew:
      return "The meeting could not be saved to the database.";
    case Kind::Io:
      return "A file of the meeting could not be read or written.";
    case Kind::Audio:
      if (error.audio() && qarn_audio::import::is_truncation(*error.audio())) {
        return "This file looks cut short and could not be imported.";
      }
      return "The audio could not be processed.";
    case Kind::Engine:
      if (error.engine()) return engine_message(*error.engine());
      return "The meeting could not be processed.";
    case Kind::NoAudio:
      return "The recording has no audio.";
    default:
      return "The meeting could not be processed.";
  }
}

Result<Ran> job_ended(std::string_view meeting_id, Result<Ran> outcome) {
  if (outcome && outcome->gave_way) {
    mark_waiting(meeting_id);
  } else {
    settle(meeting_id);
  }
  return outcome;
}

Awaitable<void> release_gpu_engine(EnginePtr engine) {
  auto released = co_await engine->release();
  if (!released) qarn_log::warn(kLogTarget, "cannot release the GPU engine: {}", released.error().message());
}

Pipeline::Pipeline(Db db, EngineSet engines, LexiconPtr lexicon, std::shared_ptr<PipelineEvents> events)
    : db_(std::make_shared<Db>(std::move(db))),
      events_(std::move(events)),
      inner_(std::move(engines)),
      cpu_(wrap(inner_.cpu, nullptr)),
      gpu_(wrap(inner_.gpu, nullptr)),
      probe_(std::make_shared<select::SystemGpuProbe>()),
      clock_(std::make_shared<select::SystemClock>()),
      scheduler_(priority::global()),
      shared_(std::make_unique<Shared>()) {
  shared_->lexicon = std::move(lexicon);
}

Pipeline::Pipeline(Pipeline&&) noexcept = default;
Pipeline& Pipeline::operator=(Pipeline&&) noexcept = default;
Pipeline::~Pipeline() = default;

Pipeline Pipeline::with_data_dir(std::filesystem::path folder) && {
  data_dir_ = std::move(folder);
  return std::move(*this);
}

Pipeline Pipeline::with_engine_choice(settings::EngineChoice choice) && {
  set_engine_choice(choice);
  return std::move(*this);
}

Pipeline Pipeline::with_gpu_probe(std::shared_ptr<select::GpuProbe> probe) && {
  probe_ = std::move(probe);
  return std::move(*this);
}

Pipeline Pipeline::with_clock(std::shared_ptr<select::Clock> clock) && {
  clock_ = std::move(clock);
  return std::move(*this);
}

void Pipeline::set_engine_choice(settings::EngineChoice choice) {
  std::lock_guard lock(shared_->choice_mutex);
  shared_->choice = choice;
}

settings::EngineChoice Pipeline::engine_choice() const {
  std::lock_guard lock(shared_->choice_mutex);
  return shared_->choice;
}

LexiconPtr Pipeline::lexicon() const {
  std::shared_lock lock(shared_->lexicon_mutex);
  return shared_->lexicon;
}

void Pipeline::set_lexicon(LexiconPtr lexicon) {
  std::unique_lock lock(shared_->lexicon_mutex);
  shared_->lexicon = std::move(lexicon);
}

std::filesystem::path Pipeline::data_dir() const { return data_dir_ ? *data_dir_ : paths::data_dir(); }

Result<std::filesystem::path> Pipeline::meeting_dir(std::string_view meeting_id) const {
  return paths::meeting_dir_in(data_dir(), meeting_id);
}

void Pipeline::progress(std::string_view meeting_id, std::string_view stage, float fraction) const {
  // NaN compares false both ways and passes unchanged.
  if (fraction < 0.0f) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  events_->progress(meeting_id, stage, fraction);
}

JobContext Pipeline::context_for(priority::BackgroundPtr background) const {
  if (!background) return JobContext{nullptr, cpu_, gpu_};
  return JobContext{background, wrap(inner_.cpu, background), wrap(inner_.gpu, background)};
}

Awaitable<Result<Ran>> Pipeline::process(std::string meeting_id) {
  InProgress registration = InProgress::start(meeting_id);
  auto hold = admission::JobHold::admit();
  if (!hold) co_return fail(Error::invalid(std::string(admission::kInstallingText)));
  progress(meeting_id, kStageQueued, 0.0f);
  auto turn = co_await scheduler_->foreground_turn();
  auto outcome = job_ended(meeting_id, co_await run_job(meeting_id, false));
  // Released in reverse order of taking: turn, hold, registration.
  { auto released = std::move(turn); }
  hold.reset();
  co_return outcome;
}

Awaitable<Result<Ran>> Pipeline::run_job(std::string meeting_id, bool background) {
  // Callables are named before they reach a co_await expression: g++ 12
  // destroys closure temporaries of such expressions twice.
  auto load_and_mark = [meeting_id](const Db& database) -> Result<repo::Meeting> {
    repo::MeetingRepo meetings(database);
    auto found = QARN_TRY(meetings.get(meeting_id));
    if (!found) return fail(Error::not_found(fmt::format("meeting {}", meeting_id)));
    QARN_CHECK(meetings.set_status(meeting_id, repo::Status::processing, std::nullopt));
    return std::move(*found);
  };
  auto loaded = co_await db(load_and_mark);
  if (!loaded) co_return fail(std::move(loaded).error());
  events_->updated(meeting_id);

  repo::Meeting meeting = std::move(*loaded);
  const bool imported = meeting.source == repo::Source::import;
  std::function<Awaitable<Result<void>>(priority::BackgroundPtr)> work = [this, imported, meeting](priority::BackgroundPtr job) -> Awaitable<Result<void>> {
    // The context is a coroutine argument so that it lives as long as the road.
    return [](Pipeline* self, JobContext context, repo::Meeting meeting, bool imported) -> Awaitable<Result<void>> {
      if (imported) co_return co_await self->run_import(context, std::move(meeting));
      co_return co_await self->run_recorded(context, std::move(meeting));
    }(this, context_for(std::move(job)), meeting, imported);
  };

  std::optional<Result<void>> outcome;
  if (background) {
    outcome = co_await scheduler_->run_background<Result<void>>(work);
  } else {
    outcome = co_await work(nullptr);
  }

  if (!outcome) {
    qarn_log::info(kLogTarget, "meeting {}: gave way to a foreground job; queued again", meeting_id);
    if (gpu_) co_await release_gpu_engine(gpu_);
    progress(meeting_id, kStageQueued, 0.0f);
    events_->updated(meeting_id);
    co_return Ran{true};
  }
  if (*outcome) {
    events_->updated(meeting_id);
    events_->finished(meeting_id);
    co_return Ran{false};
  }

  Error failure = std::move(*outcome).error();
  qarn_log::error(kLogTarget, "meeting {}: processing failed: {}", meeting_id, failure.message());
  auto mark_failed = [meeting_id, message = user_message(failure)](const Db& database) {
    return repo::MeetingRepo(database).set_status(meeting_id, repo::Status::failed, message);
  };
  auto recorded = co_await db(mark_failed);
  if (!recorded) {
    qarn_log::error(kLogTarget, "meeting {}: cannot record the failure: {}", meeting_id, recorded.error().message());
  }
  events_->updated(meeting_id);
  co_return fail(std::move(failure));
}

}  // namespace qarn_core::pipeline
