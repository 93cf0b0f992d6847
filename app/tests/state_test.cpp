#include "corvane/shell/state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <regex>

#include "../../lib/qarn-audio/tests/fake_device_host.hpp"
#include "app_test_support.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/shell/sys_macos.hpp"
#include "qarn_core/models/catalog.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "run_within.hpp"

namespace corvane::state {
namespace {

namespace fs = std::filesystem;
using qarn_audio::testing::FakeHost;
using qarn_core::settings::DeviceClass;
using qarn_core::settings::Settings;
using testing::MemoryLog;
using testing::TempDir;

Opened open_or_fail(const fs::path& dir) {
  auto opened = open_with_breaker(dir, nullptr, {}, nullptr, std::make_shared<FakeHost>());
  EXPECT_TRUE(opened.has_value()) << opened.error().why;
  return std::move(*opened);
}

Settings saved_settings(const fs::path& dir) {
  auto saved = Settings::from_json(testing::file_text(dir / "settings.json"));
  EXPECT_TRUE(saved.has_value());
  return saved.value_or(Settings{});
}

std::vector<fs::path> asides(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("settings.json.unreadable-")) out.push_back(entry.path());
  return out;
}

TEST(DeviceNames, ClassComesFromTheNameLettersAndDigits) {
  struct Case {
    std::string name;
    DeviceClass expected;
  };
  const std::vector<Case> cases = {
      {"BRUM VEL", DeviceClass::Brumvel}, {"Brum-vel", DeviceClass::Brumvel}, {"brumvel", DeviceClass::Brumvel},
      {"Brumvel2", DeviceClass::Other},   {"Brumvél", DeviceClass::Other},    {"this computer", DeviceClass::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(device_class_for(c.name), c.expected) << c.name;
  EXPECT_EQ(device_name_from(std::nullopt), "this computer");
  EXPECT_EQ(device_name_from("   "), "this computer");
  EXPECT_EQ(device_name_from("Desk"), "Desk");
}

TEST(ProfileName, CapitalisesTheFirstLetterOnly) {
  EXPECT_EQ(profile_name_from("ada"), "Ada");
  EXPECT_EQ(profile_name_from("  éva "), "Éva");
  EXPECT_EQ(profile_name_from("mcIntyre"), "McIntyre");
  EXPECT_EQ(profile_name_from(""), "You");
  EXPECT_EQ(sys_macos::detail::first_name_from("ada lovelace", std::nullopt), "ada");
}

TEST(OpenState, FreshFoldersGiveSavedFirstRunSettings) {
  TempDir dir;
  auto opened = open_or_fail(dir.path());
  const Settings in_force = opened.state->settings();
  EXPECT_EQ(in_force.device_name, device_name_from(sys_macos::computer_name()));
  EXPECT_EQ(in_force.device_class, device_class_for(in_force.device_name));
  EXPECT_FALSE(in_force.work_pc_mode);
  EXPECT_TRUE(opened.state->settings_not_loaded->load());
  EXPECT_EQ(saved_settings(dir.path()), in_force);
  EXPECT_TRUE(fs::exists(dir.path() / "corvane.db"));
  EXPECT_EQ(opened.state->settings_path, dir.path() / "settings.json");
  EXPECT_TRUE(opened.resume.empty());
  EXPECT_EQ(*opened.state->dictation_model, engine::kDefaultAsrModel);
}

TEST(OpenState, DatabaseWithoutSettingsTurnsRestrictedModeOn) {
  TempDir dir;
  ASSERT_TRUE(qarn_core::Db::open(dir.path() / "corvane.db").has_value());
  auto opened = open_or_fail(dir.path());
  EXPECT_TRUE(opened.state->settings().work_pc_mode);
  EXPECT_TRUE(saved_settings(dir.path()).work_pc_mode);
  EXPECT_TRUE(opened.state->settings_not_loaded->load());
}

TEST(OpenState, ReadableSettingsAreLoadedAndTrailingTextCountsAsNotLoaded) {
  TempDir dir;
  Settings mine = Settings::first_run("Desk", DeviceClass::Other);
  mine.lexicon = {"Orvek"};
  ASSERT_TRUE(mine.save(dir.path() / "settings.json").has_value());
  {
    auto opened = open_or_fail(dir.path());
    EXPECT_EQ(opened.state->settings(), mine);
    EXPECT_FALSE(opened.state->settings_not_loaded->load());
  }
  testing::put(dir.path() / "settings.json", "{} trailing");
  auto opened = open_or_fail(dir.path());
  EXPECT_TRUE(opened.state->settings_not_loaded->load());
}

TEST(OpenState, UnreadableSettingsAreMovedAsideAndReplaced) {
  MemoryLog& log = MemoryLog::install();
  TempDir dir;
  testing::put(dir.path() / "settings.json", "{not json");
  auto opened = open_or_fail(dir.path());
  auto moved = asides(dir.path());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_TRUE(std::regex_match(moved[0].filename().string(), std::regex(R"(settings\.json\.unreadable-\d{13})")));
  EXPECT_EQ(testing::file_text(moved[0]), "{not json");
  EXPECT_TRUE(opened.state->settings().work_pc_mode);
  EXPECT_TRUE(saved_settings(dir.path()).work_pc_mode);
  EXPECT_THAT(log.matching("is unreadable"),
              ::testing::ElementsAre(::testing::HasSubstr("ERROR corvane::state: settings file ")));
}

// As root only an immutable file refuses a rename; elsewhere the test cannot
// make the folder refuse.
TEST(OpenState, UnreadableSettingsThatCannotMoveAreKeptAndNothingIsSaved) {
  MemoryLog& log = MemoryLog::install();
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  testing::put(file, "{not json");
  ASSERT_TRUE(qarn_core::Db::open(dir.path() / "corvane.db").has_value());
  const std::string lock = "chattr +i '" + file.string() + "' 2>/dev/null";
  if (::geteuid() != 0 || std::system(lock.c_str()) != 0) GTEST_SKIP() << "cannot make the file immutable here";
  auto opened = open_with_breaker(dir.path(), nullptr, {}, nullptr, std::make_shared<FakeHost>());
  std::system(("chattr -i '" + file.string() + "'").c_str());
  ASSERT_TRUE(opened.has_value()) << opened.error().why;
  EXPECT_EQ(testing::file_text(file), "{not json");
  EXPECT_TRUE(asides(dir.path()).empty());
  EXPECT_TRUE(opened->state->settings().work_pc_mode);
  EXPECT_EQ(log.matching("cannot move the settings file aside, so it is kept: ").size(), 1u);
  EXPECT_TRUE(log.matching("cannot save").empty());
}

TEST(OpenState, CpuEngineStartsNothingAndAModelRefreshWithoutChangeKeepsIt) {
  TempDir dir;
  // Declared before the state: the engine's lock is made on it while
  // refreshing and goes with the state.
  boost::asio::io_context context;
  auto opened = open_or_fail(dir.path());
  const auto command = opened.state->engine->command();
  EXPECT_EQ(command.program.filename(), "corvane-engine");
  EXPECT_THAT(command.args, ::testing::ElementsAre("--models-dir", (dir.path() / "models").string()));
  EXPECT_FALSE(opened.state->pipeline->has_gpu());

  std::optional<bool> changed;
  boost::asio::co_spawn(context, refresh_models(*opened.state), [&](std::exception_ptr, bool c) { changed = c; });
  qarn_test::run_within(context, "the models refresh");
  EXPECT_EQ(changed, false);
  EXPECT_TRUE(engine::same_command(opened.state->engine->command(), command));
  EXPECT_FALSE(fs::exists(dir.path() / "models"));
}

// Start-up and every refresh start the engines with the models in force:
// the stored choices, as far as their models are downloaded.
TEST(OpenState, EnginesUseTheChosenModelsOnceTheyAreDownloaded) {
  TempDir dir;
  Settings mine = Settings::first_run("Desk", DeviceClass::Other);
  mine.engine = qarn_core::settings::EngineChoice::Onnx;
  ASSERT_TRUE(mine.save(dir.path() / "settings.json").has_value());
  const std::string small = "parakeet-tdt-110m-int8";
  testing::put(dir.path() / "models.json",
               R"({"transcription":"parakeet-tdt-110m-int8","dictation":"parakeet-tdt-110m-int8"})");
  const fs::path marker = dir.path() / "models" / small / ".ok";
  fs::create_directories(marker.parent_path());
  testing::put(marker, std::string(*qarn_core::models::catalog::sha256_of(small)) + "\n");

  boost::asio::io_context context;  // outlives the state, as above
  auto opened = open_or_fail(dir.path());
  EXPECT_THAT(opened.state->engine->command().args,
              ::testing::ElementsAre("--models-dir", (dir.path() / "models").string(), "--asr-model", small));
  EXPECT_EQ(*opened.state->dictation_model, small);

  // Without its download the default model stands in for it.
  fs::remove(marker);
  std::optional<bool> changed;
  boost::asio::co_spawn(context, refresh_models(*opened.state), [&](std::exception_ptr, bool c) { changed = c; });
  qarn_test::run_within(context, "the models refresh");
  EXPECT_EQ(changed, true);
  EXPECT_THAT(opened.state->engine->command().args,
              ::testing::ElementsAre("--models-dir", (dir.path() / "models").string()));
  EXPECT_EQ(*opened.state->dictation_model, engine::kDefaultAsrModel);
}

TEST(OpenState, UnopenableDatabaseGivesTheUserSentence) {
  TempDir dir;
  fs::create_directory(dir.path() / "corvane.db");
  auto opened = open_with_breaker(dir.path(), nullptr, {}, nullptr, std::make_shared<FakeHost>());
  ASSERT_FALSE(opened.has_value());
  EXPECT_THAT(opened.error().why, ::testing::StartsWith("The meeting database could not be opened: "));
}

TEST(OpenState, AnInterruptedImportIsResumedWithoutItsLeftDecodedAudio) {
  TempDir dir;
  std::string id;
  {
    auto db = qarn_core::Db::open(dir.path() / "corvane.db");
    ASSERT_TRUE(db.has_value());
    const qarn_core::repo::MeetingRepo meetings(*db);
    auto meeting = meetings.create({.title = "Talk", .started_at = 1000, .source = qarn_core::repo::Source::import});
    ASSERT_TRUE(meeting.has_value());
    id = meeting->id;
    ASSERT_TRUE(meetings.set_status(id, qarn_core::repo::Status::processing, std::nullopt).has_value());
  }
  // What a kill during transcription leaves: the kept FLAC and the
  // transcription's temporary 16 kHz copy.
  const fs::path folder = dir.path() / "meetings" / id;
  fs::create_directories(folder);
  for (const auto name : {"mixed.flac", "mix.flac", "mixed.16k.wav"}) std::ofstream(folder / name) << "audio";

  auto opened = open_or_fail(dir.path());
  EXPECT_EQ(opened.resume, std::vector<std::string>{id});
  EXPECT_FALSE(fs::exists(folder / "mixed.16k.wav"));
  EXPECT_TRUE(fs::exists(folder / "mixed.flac"));
  EXPECT_TRUE(fs::exists(folder / "mix.flac"));
}

}  // namespace
}  // namespace corvane::state
