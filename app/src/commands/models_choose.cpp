// Choosing the model of a task and bringing the running engines in line.
// A speech choice lives in "models.json"; the transcription choice also
// decides the device's engine choice in the settings, and the summaries
// model is the model of the built-in assistant's AI source.
#include <fmt/format.h>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/executor_handle.hpp"
#include "corvane/commands/models.hpp"
#include "corvane/dictation/dictation.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_core/models/hardware.hpp"
#include "qarn_core/models/recommend.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::models {
namespace {

namespace core_models = qarn_core::models;
namespace source = qarn_agent::brain::source;
using qarn_core::settings::Settings;

constexpr std::string_view kNotAChoice = "That model is not one of the choices for {}.";
constexpr std::string_view kChoiceNotSaved = "The model choice could not be saved.";
constexpr std::string_view kSettingsNotSaved = "The settings could not be saved.";
constexpr std::string_view kNoSource =
    "Set up Orvek's AI source with your own AI server first, then pick its model here.";
constexpr std::string_view kRemoteSource =
    "Orvek's AI source uses an AI key, so a local model can be picked only once it uses your own AI server.";
constexpr std::string_view kNothingRecommended =
    "Nothing local is recommended on this computer, so pick a model by name.";

std::string not_a_choice(Task task) {
  return fmt::format(fmt::runtime(kNotAChoice), core_models::overview::title_of(task));
}

// Sets the task's entry of "models.json" to the id.
Answered<void> record(const std::filesystem::path& data_dir, Task task, std::string_view id) {
  core_models::choices::ModelChoices choices = core_models::choices::load(data_dir);
  if (!choices.set(task, id)) return std::unexpected(not_a_choice(task));
  if (auto saved = choices.save(data_dir); !saved) {
    qarn_log::error(kTarget, "cannot save the model choices: {}", saved.error().message());
    return std::unexpected(std::string(kChoiceNotSaved));
  }
  return {};
}

// The summaries model is set on the AI source; only a catalog choice (or
// "recommended") is also recorded, so a model the source already uses by a
// name the catalog lacks may be chosen again.
Answered<bool> choose_summaries(const std::filesystem::path& data_dir, Settings& working, std::string_view id,
                                bool gpu_ready) {
  const auto profile = source::local_summary_profile(working);
  if (std::holds_alternative<core_models::overview::NoSource>(profile)) return std::unexpected(std::string(kNoSource));
  if (std::holds_alternative<core_models::overview::Remote>(profile))
    return std::unexpected(std::string(kRemoteSource));
  const std::optional<std::string>& in_use = std::get<core_models::overview::Local>(profile).model;

  const bool valid = core_models::choices::is_valid(Task::Summaries, id);
  std::string model(id);
  if (id == core_models::choices::kRecommended) {
    auto recommended =
        core_models::recommend::recommend(Task::Summaries, core_models::hardware::probe(), gpu_ready).id;
    if (!recommended) return std::unexpected(std::string(kNothingRecommended));
    model = std::move(*recommended);
  } else if (!valid && in_use != id) {
    return std::unexpected(not_a_choice(Task::Summaries));
  }
  if (valid) {
    if (auto recorded = record(data_dir, Task::Summaries, id); !recorded)
      return std::unexpected(std::move(recorded.error()));
  }
  if (!source::set_local_model(working, model)) return std::unexpected(not_a_choice(Task::Summaries));
  return true;
}

}  // namespace

Answered<bool> choose(const std::filesystem::path& data_dir, Settings& working, Task task, std::string_view id,
                      bool gpu_ready) {
  id = qarn_core::trim(id);
  switch (task) {
    case Task::Transcription: {
      if (auto recorded = record(data_dir, task, id); !recorded) return std::unexpected(std::move(recorded.error()));
      const auto before = working.engine;
      working.engine = core_models::choices::engine_for_transcription(id);
      return working.engine != before;
    }
    case Task::Dictation: {
      // Dictation's model lives in "models.json" alone.
      if (auto recorded = record(data_dir, task, id); !recorded) return std::unexpected(std::move(recorded.error()));
      return false;
    }
    case Task::Summaries: break;
  }
  return choose_summaries(data_dir, working, id, gpu_ready);
}

qarn_core::Awaitable<Answered<ModelsOverview>> models_choose(App& app, std::shared_ptr<state::AppState> state,
                                                             Task task, std::string id) {
  // Under the settings mutex from the choice to the replacement of the
  // settings, so no other writer sees a choice half applied.
  auto work = [state, task, id = std::move(id)]() -> Answered<void> {
    std::lock_guard lock(state->settings_cell->mutex);
    Settings working = state->settings_cell->value;
    auto changed = choose(state->data_dir, working, task, id, engine::gpu_ready(working));
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (!*changed) return {};
    if (auto saved = working.save(state->settings_path); !saved) {
      qarn_log::error(kTarget, "cannot save {}: {}", state->settings_path.string(), saved.error().message());
      return std::unexpected(std::string(kSettingsNotSaved));
    }
    state->pipeline->set_engine_choice(working.engine);
    state->settings_cell->value = std::move(working);
    return {};
  };
  auto chosen = co_await blocking(std::move(work));
  if (!chosen) co_return std::unexpected(std::move(chosen.error()));

  co_await apply(app);
  if (task == Task::Summaries) {
    // Waiting briefs are tried at once with the new model.
    if (auto executor = app.states().get<agents::ExecutorHandle>()) executor->poke();
  }
  co_return co_await overview_now(*state);
}

qarn_core::Awaitable<void> apply(App& app) {
  auto state = app.states().get<state::AppState>();
  if (!state) co_return;  // still starting: the start itself reads the models in force
  const bool dictation_changed = co_await state::refresh_models(*state);
  if (!dictation_changed) co_return;
  if (auto dictation = app.states().get<dictation::Dictation>()) co_await dictation->release_warm_engine();
}

}  // namespace corvane::commands::models
