// `models_choose` and `apply`: what a choice writes (models.json, the
// settings, the built-in assistant's AI source), what it leaves alone, and
// how the engines follow the models in force.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "corvane/commands/models.hpp"
#include "corvane/recording/engine.hpp"
#include "lib/qarn-core/src/pipeline/job_env.hpp"
#include "models_test_support.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_core/models/hardware.hpp"
#include "qarn_core/models/recommend.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "run_within.hpp"

namespace corvane::commands::models {
namespace models_choose_test {

namespace fs = std::filesystem;
using models_testing::json;
using qarn_core::agent_profile::AgentProfile;
using qarn_core::settings::EngineChoice;
using qarn_core::settings::Settings;

constexpr std::string_view kSmall = "parakeet-tdt-110m-int8";
constexpr std::string_view kGpuModel = "qwen3-asr-1.7b";
constexpr std::string_view kServer = "http://127.0.0.1:11434/v1";

json choice(std::string_view task, std::string_view id) { return {{"task", task}, {"id", id}}; }

Settings with_builtin(qarn_core::agent_profile::AgentEngine engine, std::optional<std::string> model) {
  Settings settings;
  AgentProfile profile;
  profile.name = "Orvek";
  profile.engine = std::move(engine);
  profile.model = std::move(model);
  settings.agents.push_back(std::move(profile));
  return settings;
}

std::optional<std::string> builtin_model(const Settings& settings) {
  return qarn_agent::brain::source::builtin_profile(settings)->model;
}

class ChooseModel : public models_testing::ModelsApp {
 protected:
  std::string settings_bytes() const { return testing::file_text(state_->settings_path); }
  std::string choices_bytes() const { return testing::file_text(data_dir() / "models.json"); }
  EngineChoice pipeline_engine() const { return qarn_core::pipeline::env_of(*state_->pipeline)->live.engine_choice(); }

  // Replaces the settings in force (and their file) as the settings command
  // would.
  void use_settings(Settings settings) {
    ASSERT_TRUE(settings.save(state_->settings_path));
    std::lock_guard lock(state_->settings_cell->mutex);
    state_->settings_cell->value = std::move(settings);
  }
};

TEST_F(ChooseModel, DictationWritesOnlyTheChoicesAndReleasesTheWarmEngineOnce) {
  models_testing::mark_installed(models_dir(), kSmall);
  const std::string settings_before = settings_bytes();
  ASSERT_EQ(*state_->dictation_model, "parakeet-tdt-0.6b-v2-int8");

  const json view = this->view("models_choose", choice("dictation", kSmall));
  EXPECT_EQ(section(view, "dictation")["chosen"], kSmall);
  EXPECT_EQ(section(view, "dictation")["effective"], kSmall);
  EXPECT_EQ(qarn_core::models::choices::load(data_dir()).dictation, kSmall);
  EXPECT_EQ(settings_bytes(), settings_before);
  EXPECT_EQ(*state_->dictation_model, kSmall);
  EXPECT_EQ(dictation_->events_at_release.size(), 1u);
  EXPECT_EQ(executor_->pokes, 0) << "only a summaries choice wakes the hand-offs";

  // The same choice again changes nothing in force, so nothing is released.
  this->view("models_choose", choice("dictation", kSmall));
  EXPECT_EQ(dictation_->events_at_release.size(), 1u);
}

TEST_F(ChooseModel, TranscriptionKeepsTheEngineChoiceInStepAndTheNextEngineChildUsesTheModel) {
  Settings onnx = state_->settings();
  onnx.engine = EngineChoice::Onnx;
  use_settings(onnx);

  // The GPU engine's model turns the device's engine choice to "gpu".
  this->view("models_choose", choice("transcription", kGpuModel));
  EXPECT_EQ(state_->settings().engine, EngineChoice::Gpu);
  EXPECT_EQ(Settings::from_json(settings_bytes())->engine, EngineChoice::Gpu);
  EXPECT_EQ(pipeline_engine(), EngineChoice::Gpu);

  // A downloaded processor model: "onnx" again, and the CPU engine's next
  // child starts with it.
  models_testing::mark_installed(models_dir(), kSmall);
  const json view = this->view("models_choose", choice("transcription", std::string(" ") + std::string(kSmall)));
  EXPECT_EQ(section(view, "transcription")["chosen"], kSmall);
  EXPECT_EQ(state_->settings().engine, EngineChoice::Onnx);
  EXPECT_EQ(pipeline_engine(), EngineChoice::Onnx);
  EXPECT_THAT(state_->engine->command().args,
              ::testing::ElementsAre("--models-dir", models_dir().string(), "--asr-model", kSmall));

  // The same engine choice: only models.json changes.
  const std::string settings_before = settings_bytes();
  this->view("models_choose", choice("transcription", "parakeet-tdt-0.6b-v2-int8"));
  EXPECT_EQ(settings_bytes(), settings_before);
  EXPECT_THAT(state_->engine->command().args, ::testing::ElementsAre("--models-dir", models_dir().string()));

  this->view("models_choose", choice("transcription", "recommended"));
  EXPECT_EQ(state_->settings().engine, EngineChoice::Auto);
}

TEST_F(ChooseModel, RefusalsChangeNothing) {
  const std::string settings_before = settings_bytes();
  struct Case {
    json args;
    std::string sentence;
  };
  const Case cases[] = {
      {choice("transcription", "qwen2.5:7b"), "That model is not one of the choices for Meeting transcripts."},
      {choice("dictation", kGpuModel), "That model is not one of the choices for Dictation."},
      {choice("dictation", "Parakeet-TDT-110m-int8"), "That model is not one of the choices for Dictation."},
      {choice("summaries", "qwen2.5:7b"),
       "Set up Orvek's AI source with your own AI server first, then pick its model here."},
  };
  for (const auto& c : cases) EXPECT_EQ(refused("models_choose", c.args), c.sentence) << c.args.dump();
  EXPECT_THAT(refused("models_choose", choice("everything", kSmall)),
              ::testing::StartsWith("invalid args `task` for command `models_choose`: "));
  EXPECT_FALSE(fs::exists(data_dir() / "models.json"));
  EXPECT_EQ(settings_bytes(), settings_before);
  EXPECT_TRUE(dictation_->events_at_release.empty());
}

TEST_F(ChooseModel, SummariesSetTheModelOfTheBuiltInAssistant) {
  struct Case {
    std::string_view name;
    Settings settings;
    std::string id;
    std::optional<std::string> sentence;
    std::optional<std::string> model_after;
    // What models.json holds for summaries afterwards.
    std::string stored;
  };
  const qarn_core::agent_profile::Local server{std::string(kServer)};
  const Case cases[] = {
      {"no AI source", Settings{}, "qwen2.5:7b",
       "Set up Orvek's AI source with your own AI server first, then pick its model here.", std::nullopt,
       "recommended"},
      {"an AI key", with_builtin(qarn_core::agent_profile::Api{}, "claude"), "qwen2.5:7b",
       "Orvek's AI source uses an AI key, so a local model can be picked only once it uses your own AI server.",
       "claude", "recommended"},
      {"a catalog model", with_builtin(server, std::nullopt), " qwen2.5:14b ", std::nullopt, "qwen2.5:14b",
       "qwen2.5:14b"},
      {"a name the source already uses", with_builtin(server, "llama3:8b"), "llama3:8b", std::nullopt, "llama3:8b",
       "recommended"},
      {"a name the source does not use", with_builtin(server, "llama3:8b"), "mistral",
       "That model is not one of the choices for Local summaries.", "llama3:8b", "recommended"},
      {"a blank name", with_builtin(server, std::nullopt), "  ",
       "That model is not one of the choices for Local summaries.", std::nullopt, "recommended"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    Settings working = c.settings;
    auto changed = choose(dir.path(), working, Task::Summaries, c.id, false);
    if (c.sentence) {
      EXPECT_EQ(changed, std::unexpected(*c.sentence)) << c.name;
    } else {
      EXPECT_EQ(changed, true) << c.name;
    }
    if (!working.agents.empty()) EXPECT_EQ(builtin_model(working), c.model_after) << c.name;
    EXPECT_EQ(qarn_core::models::choices::load(dir.path()).summaries, c.stored) << c.name;
  }
}

// "recommended" is stored as such; the AI source gets the recommended model,
// when this computer has one.
TEST_F(ChooseModel, RecommendedSummariesFollowThisComputer) {
  const qarn_core::agent_profile::Local server{std::string(kServer)};
  Settings working = with_builtin(server, "llama3:8b");
  auto changed = choose(data_dir(), working, Task::Summaries, "recommended", false);
  const auto recommended = qarn_core::models::recommend::recommend(Task::Summaries,
                                                                    qarn_core::models::hardware::probe(), false);
  if (recommended.id) {
    EXPECT_EQ(changed, true);
    EXPECT_EQ(builtin_model(working), *recommended.id);
    EXPECT_EQ(qarn_core::models::choices::load(data_dir()).summaries, "recommended");
  } else {
    EXPECT_EQ(changed, std::unexpected(std::string("Nothing local is recommended on this computer, so pick a "
                                                   "model by name.")));
    EXPECT_EQ(builtin_model(working), "llama3:8b");
    EXPECT_FALSE(fs::exists(data_dir() / "models.json"));
  }
}

TEST_F(ChooseModel, ASummariesChoiceIsSavedAndWakesTheHandOffs) {
  const qarn_core::agent_profile::Local server{std::string(kServer)};
  use_settings(with_builtin(server, "llama3:8b"));
  const json view = this->view("models_choose", choice("summaries", "llama3:8b"));
  EXPECT_EQ(section(view, "summaries")["effective"], "llama3:8b");
  EXPECT_FALSE(fs::exists(data_dir() / "models.json")) << "a name the catalog lacks is not stored there";
  EXPECT_EQ(executor_->pokes, 1);

  this->view("models_choose", choice("summaries", "qwen2.5:7b"));
  EXPECT_EQ(builtin_model(state_->settings()), "qwen2.5:7b");
  EXPECT_EQ(builtin_model(*Settings::from_json(settings_bytes())), "qwen2.5:7b");
  EXPECT_EQ(executor_->pokes, 2);
}

TEST_F(ChooseModel, FailedSavesAnswerTheirSentences) {
  auto& log = testing::MemoryLog::install();
  // models.json cannot be replaced: nothing else is touched.
  fs::create_directory(data_dir() / "models.json.tmp");
  EXPECT_EQ(refused("models_choose", choice("transcription", kGpuModel)), "The model choice could not be saved.");
  EXPECT_EQ(state_->settings().engine, EngineChoice::Auto);
  EXPECT_EQ(log.matching("ERROR corvane::commands::models: cannot save the model choices: ").size(), 1u);
  fs::remove(data_dir() / "models.json.tmp");

  // The settings cannot be saved: the choice stays in models.json, the
  // settings in force and the pipeline stay as they were.
  const Settings before = state_->settings();
  fs::remove(state_->settings_path);
  fs::create_directory(state_->settings_path);
  EXPECT_EQ(refused("models_choose", choice("transcription", kGpuModel)), "The settings could not be saved.");
  EXPECT_EQ(state_->settings(), before);
  EXPECT_EQ(pipeline_engine(), EngineChoice::Auto);
  EXPECT_EQ(qarn_core::models::choices::load(data_dir()).transcription, kGpuModel);
  EXPECT_EQ(log.matching("ERROR corvane::commands::models: cannot save " + state_->settings_path.string()).size(),
            1u);
}

// Refreshes follow one another: one that finds the model lock held waits,
// then applies the models in force when its turn comes.
TEST_F(ChooseModel, ApplyWaitsForTheModelLockAndDoesNothingBeforeTheState) {
  testing::RecordingApp starting;
  models_testing::on_runtime(apply(starting));  // no application state yet: nothing to do

  models_testing::mark_installed(models_dir(), kSmall);
  qarn_core::models::choices::ModelChoices choices;
  ASSERT_TRUE(choices.set(Task::Dictation, kSmall));
  ASSERT_TRUE(choices.save(data_dir()));

  auto held = state_->model_lock->try_lock();
  ASSERT_TRUE(held);
  std::promise<void> applied;
  boost::asio::co_spawn(runtime::context(), apply(app_), [&](std::exception_ptr) { applied.set_value(); });
  auto done = applied.get_future();
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(*state_->dictation_model, "parakeet-tdt-0.6b-v2-int8");
  held.reset();
  qarn_test::wait_within(done, "the model choice");
  EXPECT_EQ(*state_->dictation_model, kSmall);
  EXPECT_EQ(dictation_->events_at_release.size(), 1u);
}

}  // namespace models_choose_test
}  // namespace corvane::commands::models
