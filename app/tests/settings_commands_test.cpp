// The settings screen's commands as the page calls them: through cmd-harness
// on a library of the test's own, and once in this process to see what a
// failed save leaves in the pipeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <future>

#include "../../lib/qarn-audio/tests/fake_device_host.hpp"
#include "corvane/commands/settings.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/state.hpp"
#include "harness_library.hpp"
#include "lib/qarn-core/src/pipeline/job_env.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "run_within.hpp"

namespace corvane::commands::settings {
namespace {

using nlohmann::json;
using qarn_core::settings::EngineChoice;

class SettingsCommands : public testing::HarnessLibrary {
 protected:
  void SetUp() override {
    HarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    // The first start writes the first-run settings.
    answered("get_settings", "{}");
    ASSERT_TRUE(std::filesystem::exists(settings_file()));
  }

  std::filesystem::path settings_file() const { return dir_.path() / "settings.json"; }
  std::string saved() const { return testing::file_text(settings_file()); }
  json saved_json() const { return json::parse(saved()); }

  json set(std::string_view patch) { return answered("set_settings", R"({"patch":)" + std::string(patch) + "}"); }
  std::string refuse(std::string_view patch) {
    return refused("set_settings", R"({"patch":)" + std::string(patch) + "}");
  }

  // The payloads of the last run's events of that name, and the calls it made
  // on the fake sync.
  std::vector<json> events(std::string_view name) const { return lines_with("event", name, "payload"); }
  std::vector<json> sync_calls() const { return lines_with("fake", "sync", "call"); }

 private:
  std::vector<json> lines_with(std::string_view key, std::string_view value, std::string_view field) const {
    std::vector<json> out;
    for (const auto& line : last_.lines) {
      auto parsed = json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (parsed.is_object() && parsed.value(key, "") == value) out.push_back(parsed[field]);
    }
    return out;
  }
};

TEST_F(SettingsCommands, ARefusedPatchLeavesTheFileAsItWasAndSaysWhy) {
  set(R"({"deviceName":"Desk","autoUpdate":true})");
  const std::string before = saved();
  struct Refusal {
    std::string patch;
    std::string says;
  };
  const std::vector<Refusal> cases = {
      {R"({"deviceName":"   ","autoUpdate":false})", "The device name cannot be empty."},
      // The last check fails: the valid keys before it are dropped too.
      {R"({"deviceName":"Laptop","autoUpdate":false,"updateFeedDir":"updates"})",
       "The update folder must be a full path, like /home/you/Updates."},
      {R"({"defaultCollection":"work"})", "There is no collection named \u2068work\u2069."},
      {R"({"theme":"dark","themeVariant":"Slate"})", "That theme name is not valid."},
      {R"({"deviceName":"Laptop","colour":"red"})", "invalid args `patch` for command `set_settings`: "},
      {R"({"autoUpdate":"no"})", "invalid args `patch` for command `set_settings`: "},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(refuse(c.patch), ::testing::StartsWith(c.says)) << c.patch;
    EXPECT_EQ(saved(), before) << c.patch;
    EXPECT_TRUE(events("settings://theme").empty()) << c.patch;
  }
  EXPECT_EQ(answered("get_settings", "{}")["deviceName"], "Desk");
}

TEST_F(SettingsCommands, AThemeAloneClearsItsVariantAndThePageIsTold) {
  auto view = set(R"({"themeVariant":" slate "})");
  EXPECT_EQ(view["theme"], "system");
  EXPECT_EQ(view["themeVariant"], "slate");
  EXPECT_THAT(events("settings://theme"), ::testing::ElementsAre(json{{"theme", "system"}, {"themeVariant", "slate"}}));

  view = set(R"({"theme":"dark"})");
  EXPECT_EQ(view["theme"], "dark");
  EXPECT_EQ(view["themeVariant"], nullptr);
  EXPECT_THAT(events("settings://theme"), ::testing::ElementsAre(json{{"theme", "dark"}, {"themeVariant", nullptr}}));
  EXPECT_EQ(saved_json()["theme"], "dark");
  EXPECT_EQ(saved_json()["theme_variant"], nullptr);
}

TEST_F(SettingsCommands, TheVocabularyIsSavedCleanedAndReadBackByTheNextStart) {
  auto view = set(R"({"lexicon":["  Acme   Corp  ","acme corp","","Zed"]})");
  EXPECT_EQ(view["lexicon"], json({"Acme Corp", "Zed"}));
  EXPECT_EQ(saved_json()["lexicon"], json({"Acme Corp", "Zed"}));
  EXPECT_EQ(answered("get_settings", "{}")["lexicon"], json({"Acme Corp", "Zed"}));
}

TEST_F(SettingsCommands, AnEmptyPatchChangesNothingAndSendsNoEvent) {
  const std::string before = saved();
  const json current = answered("get_settings", "{}");
  EXPECT_EQ(set("{}"), current);
  EXPECT_EQ(saved(), before);
  EXPECT_TRUE(events("settings://theme").empty());
  EXPECT_TRUE(sync_calls().empty());
  EXPECT_THAT(refused("set_settings", "{}"), ::testing::HasSubstr("missing required key patch"));
}

TEST_F(SettingsCommands, RestrictedModeGivenWakesSyncEvenWhenItDidNotChange) {
  EXPECT_EQ(set(R"({"workPcMode":false})")["workPcMode"], false);
  EXPECT_THAT(sync_calls(), ::testing::ElementsAre("poke_running"));
  EXPECT_EQ(set(R"({"workPcMode":false})")["workPcMode"], false);
  EXPECT_THAT(sync_calls(), ::testing::ElementsAre("poke_running"));
  set(R"({"autoUpdate":false})");
  EXPECT_TRUE(sync_calls().empty());
  EXPECT_EQ(saved_json()["work_pc_mode"], false);
}

TEST_F(SettingsCommands, TheProfileNameIsTheFirstNameCapitalised) {
  // The first word of the password entry's name, else the login name.
  std::string first;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_gecos) {
    std::string gecos = entry->pw_gecos;
    first = gecos.substr(0, gecos.find_first_of(" ,"));
  }
  if (first.empty() && std::getenv("USER")) first = std::getenv("USER");
  ASSERT_FALSE(first.empty());
  if (first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 'a' + 'A');
  EXPECT_EQ(answered("get_profile", "{}"), json({{"name", first}}));
}

// The pipeline is only visible in the process that holds it.
TEST(SettingsSave, AFailedSaveKeepsTheSharedSettingsAndThePipelineAsTheyWere) {
  auto& log = testing::MemoryLog::install();
  testing::TempDir dir;
  auto opened = state::open_with_breaker(dir.path(), nullptr, {}, nullptr,
                                         std::make_shared<qarn_audio::testing::FakeHost>());
  ASSERT_TRUE(opened) << opened.error().why;
  const auto shared = opened->state;
  const auto before = shared->settings();
  const auto& live = qarn_core::pipeline::env_of(*shared->pipeline)->live;
  const auto words_before = live.lexicon()->hot_words();
  std::filesystem::remove(shared->settings_path);
  std::filesystem::create_directory(shared->settings_path);

  testing::RecordingApp app;
  app.states().manage(shared);
  const Dispatcher dispatcher(command_table());
  std::promise<Answer> answered;
  dispatcher.dispatch(app, "set_settings", R"({"patch":{"engine":"onnx","lexicon":["Zed"],"theme":"dark"}})",
                      [&](Answer a) { answered.set_value(std::move(a)); });
  const Answer answer = qarn_test::get_within(answered.get_future(), "a command's answer");

  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, json_string("The settings could not be saved."));
  EXPECT_EQ(shared->settings(), before);
  EXPECT_EQ(live.engine_choice(), before.engine);
  EXPECT_NE(live.engine_choice(), EngineChoice::Onnx);
  EXPECT_EQ(live.lexicon()->hot_words(), words_before);
  EXPECT_TRUE(app.events().empty());
  EXPECT_THAT(log.matching("cannot save "),
              ::testing::ElementsAre(::testing::StartsWith(
                  "ERROR corvane::commands::settings: cannot save " + shared->settings_path.string() + ": ")));
}

}  // namespace
}  // namespace corvane::commands::settings
