// The pipeline as the shell sees it: construction, the builder steps and the
// live settings fill the shared `JobEnv`; every job entry point hands that env
// to the free functions that run the job.
#include "qarn_core/pipeline/pipeline.hpp"

#include "pipeline/job_env.hpp"
#include "pipeline/requeue.hpp"
#include "pipeline/run_job.hpp"
#include "pipeline/speaker_stage.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/pipeline/speakers.hpp"
#include "qarn_core/pipeline/yielding.hpp"

namespace qarn_core::pipeline {
namespace {

EnginePtr foreground(const EnginePtr& engine) {
  if (!engine) return nullptr;
  return std::make_shared<priority::Yielding>(engine, nullptr);
}

}  // namespace

Pipeline::Pipeline(Db db, EngineSet engines, LexiconPtr lexicon, std::shared_ptr<PipelineEvents> events)
    : env_(std::make_shared<JobEnv>()) {
  env_->db = std::make_shared<Db>(std::move(db));
  env_->events = std::move(events);
  env_->inner = std::move(engines);
  env_->cpu = foreground(env_->inner.cpu);
  env_->gpu = foreground(env_->inner.gpu);
  env_->probe = std::make_shared<select::SystemGpuProbe>();
  env_->clock = std::make_shared<select::SystemClock>();
  env_->scheduler = priority::global();
  env_->admission = admission::global();
  env_->live.set_lexicon(std::move(lexicon));
}

Pipeline::Pipeline(Pipeline&&) noexcept = default;
Pipeline& Pipeline::operator=(Pipeline&&) noexcept = default;
Pipeline::~Pipeline() = default;

const std::shared_ptr<JobEnv>& env_of(const Pipeline& pipeline) { return pipeline.env_; }

Pipeline Pipeline::with_data_dir(std::filesystem::path folder) && {
  env_->data_dir = std::move(folder);
  return std::move(*this);
}

Pipeline Pipeline::with_engine_choice(settings::EngineChoice choice) && {
  set_engine_choice(choice);
  return std::move(*this);
}

Pipeline Pipeline::with_gpu_probe(std::shared_ptr<select::GpuProbe> probe) && {
  env_->probe = std::move(probe);
  return std::move(*this);
}

Pipeline Pipeline::with_clock(std::shared_ptr<select::Clock> clock) && {
  env_->clock = std::move(clock);
  return std::move(*this);
}

Pipeline Pipeline::with_scheduler(std::shared_ptr<priority::Scheduler> scheduler) && {
  env_->scheduler = std::move(scheduler);
  return std::move(*this);
}

Pipeline Pipeline::with_admission(std::shared_ptr<admission::Admission> gate) && {
  env_->admission = std::move(gate);
  return std::move(*this);
}

Pipeline Pipeline::with_room_check(RoomCheck check) && {
  env_->room = std::move(check);
  return std::move(*this);
}

void Pipeline::set_engine_choice(settings::EngineChoice choice) { env_->live.set_engine_choice(choice); }

void Pipeline::set_lexicon(LexiconPtr lexicon) { env_->live.set_lexicon(std::move(lexicon)); }

LexiconPtr Pipeline::lexicon() const { return env_->live.lexicon(); }

bool Pipeline::has_gpu() const { return static_cast<bool>(env_->gpu); }

Awaitable<Result<Ran>> Pipeline::process(std::string meeting_id, std::optional<RecordedEnd> end) {
  return pipeline::process(env_, std::move(meeting_id), false, end);
}

Awaitable<Result<Ran>> Pipeline::process_background(std::string meeting_id) {
  return pipeline::process(env_, std::move(meeting_id), true);
}

Result<std::vector<std::string>> Pipeline::pending() const { return pipeline::pending(*env_); }

Awaitable<std::vector<std::string>> Pipeline::resume(std::vector<std::string> ids) {
  return pipeline::resume(env_, std::move(ids));
}

Awaitable<Result<speakers::Outcome>> Pipeline::redetect_speakers(std::string meeting_id) {
  return pipeline::redetect_speakers(env_, std::move(meeting_id));
}

}  // namespace qarn_core::pipeline
