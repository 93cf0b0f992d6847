#include "pipeline/job_env.hpp"

#include "qarn_core/library/paths.hpp"
#include "qarn_core/pipeline/yielding.hpp"

namespace qarn_core::pipeline {

LexiconPtr LiveSettings::lexicon() const {
  std::shared_lock lock(lexicon_mutex_);
  return lexicon_;
}

void LiveSettings::set_lexicon(LexiconPtr lexicon) {
  std::unique_lock lock(lexicon_mutex_);
  lexicon_ = std::move(lexicon);
}

settings::EngineChoice LiveSettings::engine_choice() const {
  std::lock_guard lock(choice_mutex_);
  return choice_;
}

void LiveSettings::set_engine_choice(settings::EngineChoice choice) {
  std::lock_guard lock(choice_mutex_);
  choice_ = choice;
}

JobContext context_for(const JobEnv& env, priority::BackgroundPtr background) {
  if (!background) return JobContext{nullptr, env.cpu, env.gpu};
  auto wrap = [&background](const EnginePtr& engine) -> EnginePtr {
    if (!engine) return nullptr;
    return std::make_shared<priority::Yielding>(engine, background);
  };
  return JobContext{background, wrap(env.inner.cpu), wrap(env.inner.gpu)};
}

std::filesystem::path data_dir(const JobEnv& env) { return env.data_dir ? *env.data_dir : paths::data_dir(); }

Result<std::filesystem::path> meeting_dir(const JobEnv& env, std::string_view meeting_id) {
  return paths::meeting_dir_in(data_dir(env), meeting_id);
}

void progress(const JobEnv& env, std::string_view meeting_id, std::string_view stage, float fraction) {
  // NaN compares false both ways and passes unchanged.
  if (fraction < 0.0f) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  env.events->progress(meeting_id, stage, fraction);
}

}  // namespace qarn_core::pipeline
