// What every step of a pipeline job works with: the state the pipeline shares
// with its jobs (`JobEnv`), the engines of one job (`JobContext`), and the
// helpers every stage uses to reach the meeting folder, report progress and
// run database work on the blocking pool.
//
// The `Pipeline` owns one `JobEnv` and fills it with its builder steps; from
// then on it is only read, except for the live settings, which lock. Each job
// keeps the env alive for its whole run, so a job outlives nothing it uses.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/pipeline/blocking.hpp"
#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/pipeline/priority.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_core::pipeline {

// The settings the shell changes while jobs run. A job reads each once and
// keeps that value to its end.
class LiveSettings {
 public:
  LexiconPtr lexicon() const;
  void set_lexicon(LexiconPtr lexicon);
  settings::EngineChoice engine_choice() const;
  void set_engine_choice(settings::EngineChoice choice);

 private:
  mutable std::shared_mutex lexicon_mutex_;
  LexiconPtr lexicon_;
  mutable std::mutex choice_mutex_;
  settings::EngineChoice choice_ = settings::EngineChoice::Auto;
};

struct JobEnv {
  std::shared_ptr<Db> db;
  std::shared_ptr<PipelineEvents> events;
  EngineSet inner;  // the engines as the shell gave them
  EnginePtr cpu;    // `inner` wrapped for foreground work
  EnginePtr gpu;    // null without a GPU engine
  std::shared_ptr<select::GpuProbe> probe;
  std::shared_ptr<select::Clock> clock;
  std::shared_ptr<priority::Scheduler> scheduler;
  std::shared_ptr<admission::Admission> admission;
  // Empty: a job that runs out of room fails.
  RoomCheck room;
  // Unset: the process-wide data folder, which must be set by the first job.
  std::optional<std::filesystem::path> data_dir;
  LiveSettings live;
};

using JobEnvPtr = std::shared_ptr<const JobEnv>;

// An engine progress sink: (stage, fraction).
using ProgressSink = std::function<void(std::string_view stage, float fraction)>;

const std::shared_ptr<JobEnv>& env_of(const Pipeline& pipeline);

// What the steps of one job reach the engines through. For a background job
// the engines are wrappers bound to that job's `Background`, so each engine
// wait is a point where the job may give way; for a foreground job they are
// the pipeline's own wrappers and `background` is null.
struct JobContext {
  priority::BackgroundPtr background;
  EnginePtr cpu;
  EnginePtr gpu;  // null without a GPU engine
};

JobContext context_for(const JobEnv& env, priority::BackgroundPtr background);

// The own data folder, else the process-wide one.
std::filesystem::path data_dir(const JobEnv& env);
Result<std::filesystem::path> meeting_dir(const JobEnv& env, std::string_view meeting_id);

// Reports progress with the fraction limited to 0..1 (NaN passes).
void progress(const JobEnv& env, std::string_view meeting_id, std::string_view stage, float fraction);

// Runs `work(const Db&)` on the blocking pool.
template <class F>
auto db(const JobEnv& env, F work) {
  return blocking([database = env.db, work = std::move(work)]() mutable { return work(*database); });
}

}  // namespace qarn_core::pipeline
