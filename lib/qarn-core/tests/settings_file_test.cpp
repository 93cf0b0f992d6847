#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "env_guard.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/settings/settings.hpp"
#include "test_support.hpp"

namespace qarn_core::settings {
namespace {

using testing::EnvGuard;
using testing::TempDir;

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string file_text(const std::filesystem::path& path) { return read_file(path).value_or("<unreadable>"); }

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// No command and no error: this device has no GPU engine.
bool has_no_gpu_engine(const Settings& s) {
  auto command = s.gpu_engine_command();
  return command.has_value() && !command->has_value();
}

StartupSettings start(const std::filesystem::path& path, bool existing_install,
                      DeviceClass device_class = DeviceClass::Brumvel) {
  auto loaded = Settings::load_for_start(path, "Desk", device_class, existing_install);
  EXPECT_TRUE(loaded.has_value()) << loaded.error().message();
  return loaded.value_or(StartupSettings{});
}

class SettingsFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path path = dir / "settings.json";
  EnvGuard local_app_data{"LOCALAPPDATA", R"(C:\Users\me\AppData\Local)"};
};

TEST_F(SettingsFile, MissingFileStartsWithFirstRunValuesAndRestrictedModeOnlyForAnExistingLibrary) {
  for (bool existing_install : {false, true}) {
    auto loaded = start(path, existing_install);
    Settings expected = Settings::first_run("Desk", DeviceClass::Brumvel);
    expected.work_pc_mode = existing_install;
    EXPECT_EQ(loaded.settings, expected) << existing_install;
    EXPECT_TRUE(loaded.needs_save);
    EXPECT_FALSE(std::filesystem::exists(path));  // loading never writes
  }
}

TEST_F(SettingsFile, FirstRunDependsOnTheClass) {
  auto brumvel = Settings::first_run("Desk", DeviceClass::Brumvel);
  EXPECT_EQ(brumvel.device_name, "Desk");
  EXPECT_EQ(brumvel.default_collection, "Personal");
  EXPECT_EQ(brumvel.gpu_engine_python->size(), 46u);
  EXPECT_TRUE(brumvel.gpu_engine_python->starts_with("/"));
  EXPECT_EQ(brumvel.gpu_engine_dir, R"(C:\Users\me\AppData\Local\com.tallowby.corvane\engine-gpu)");
  ASSERT_EQ(brumvel.agents.size(), 1u);
  EXPECT_EQ(brumvel.agents[0].name, "Tovik");
  EXPECT_FALSE(brumvel.work_pc_mode);
  EXPECT_EQ(brumvel.settings_version, 1u);
  EXPECT_TRUE(brumvel.lexicon.empty());

  auto laptop = Settings::first_run("", DeviceClass::Laptop);
  EXPECT_EQ(laptop.default_collection, "Work");
  EXPECT_EQ(laptop.gpu_engine_python, std::nullopt);
  EXPECT_EQ(laptop.gpu_engine_dir, std::nullopt);
  EXPECT_TRUE(laptop.agents.empty());

  auto unreadable = Settings::after_unreadable_file("Desk", DeviceClass::Brumvel);
  brumvel.work_pc_mode = true;
  EXPECT_EQ(unreadable, brumvel);
}

TEST_F(SettingsFile, OlderFileIsCompletedFromItsOwnClassAndRewrittenInFull) {
  write_text(path, R"({"device_name": "Old", "device_class": "laptop", "work_pc_mode": false, "extra": [1]})");
  auto loaded = start(path, true, DeviceClass::Other);
  EXPECT_TRUE(loaded.needs_save);
  const Settings& s = loaded.settings;
  EXPECT_EQ(s.device_name, "Old");
  EXPECT_EQ(s.settings_version, 1u);
  EXPECT_FALSE(s.work_pc_mode);
  EXPECT_EQ(s.default_collection, "Work");
  ASSERT_EQ(s.agents.size(), 1u);
  EXPECT_EQ(s.agents[0].name, "Pellam");
  EXPECT_EQ(s.lexicon, legacy_default_lexicon());
  EXPECT_EQ(s.gpu_engine_python, std::nullopt);  // GPU paths are completed for "brumvel" only

  ASSERT_TRUE(s.save(path).has_value());
  auto saved = Settings::load_or_first_run(path, "", DeviceClass::Other);
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_EQ(*saved, s);
  const std::string text = file_text(path);
  std::vector<std::string> keys;
  const auto document = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"device_name", "device_class", "engine", "default_collection", "theme",
                                            "theme_variant", "lexicon", "mic_device", "output_device",
                                            "gpu_engine_python", "gpu_engine_dir", "auto_update", "update_feed_dir",
                                            "work_pc_mode", "agents", "settings_version", "speakers_tidied_v1"}));
  EXPECT_NE(text.find(R"("Avigilon Alta")"), std::string::npos);
}

TEST_F(SettingsFile, CurrentFileLoadsWithoutASaveAndCompletesOnlyInMemory) {
  const std::string text = R"({"settings_version": 1})";
  write_text(path, text);
  auto loaded = start(path, false, DeviceClass::Brumvel);
  EXPECT_FALSE(loaded.needs_save);
  EXPECT_EQ(loaded.settings.device_class, DeviceClass::Other);  // not the caller's
  EXPECT_EQ(loaded.settings.device_name, "");
  EXPECT_EQ(loaded.settings.default_collection, "Personal");
  EXPECT_TRUE(loaded.settings.agents.empty());
  EXPECT_EQ(loaded.settings.lexicon.size(), 24u);
  EXPECT_TRUE(loaded.settings.work_pc_mode);
  EXPECT_EQ(file_text(path), text);

  write_text(path, R"({"settings_version": 5, "lexicon": []})");
  loaded = start(path, false);
  EXPECT_FALSE(loaded.needs_save);
  EXPECT_EQ(loaded.settings.settings_version, 5u);
  EXPECT_TRUE(loaded.settings.lexicon.empty());  // only an absent key brings the legacy terms
}

TEST_F(SettingsFile, BrumvelFileGetsGpuPathsOnlyForAbsentKeys) {
  write_text(path, R"({"device_class": "brumvel", "gpu_engine_python": null, "settings_version": 1})");
  auto kept_unset = Settings::load_or_first_run(path, "", DeviceClass::Other);
  ASSERT_TRUE(kept_unset.has_value()) << kept_unset.error().message();
  EXPECT_EQ(kept_unset->gpu_engine_python, std::nullopt);
  EXPECT_EQ(kept_unset->gpu_engine_dir, R"(C:\Users\me\AppData\Local\com.tallowby.corvane\engine-gpu)");
  EXPECT_TRUE(has_no_gpu_engine(*kept_unset));
  ASSERT_EQ(kept_unset->agents.size(), 1u);
  EXPECT_EQ(kept_unset->agents[0].name, "Tovik");

  write_text(path, R"({"device_class": "brumvel"})");
  auto completed = Settings::load_or_first_run(path, "", DeviceClass::Other);
  ASSERT_TRUE(completed.has_value()) << completed.error().message();
  EXPECT_EQ(completed->gpu_engine_python, Settings::first_run("", DeviceClass::Brumvel).gpu_engine_python);
}

TEST_F(SettingsFile, UnreadableFileIsAnErrorAndLeftUntouched) {
  const std::string refused[] = {"not json", R"({"theme": "blue"})", R"({"agents": [{"name": 1}]})", ""};
  for (const auto& text : refused) {
    write_text(path, text);
    auto loaded = Settings::load_for_start(path, "Desk", DeviceClass::Brumvel, true);
    ASSERT_FALSE(loaded.has_value()) << text;
    EXPECT_EQ(loaded.error().kind(), Error::Kind::Json) << text;
    EXPECT_EQ(file_text(path), text);
  }
}

TEST_F(SettingsFile, FolderInTheFilesPlaceIsAnIoError) {
  std::filesystem::create_directory(path);
  auto loaded = Settings::load_for_start(path, "Desk", DeviceClass::Brumvel, true);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), Error::Kind::Io);
}

TEST_F(SettingsFile, SavingTwiceGivesTheSameBytesAndCreatesMissingFolders) {
  const auto nested = dir / "a" / "b" / "settings.json";
  Settings s = Settings::first_run("Zoë's desk", DeviceClass::Brumvel);
  ASSERT_TRUE(s.save(nested).has_value());
  const std::string first = file_text(nested);
  ASSERT_TRUE(s.save(nested).has_value());
  EXPECT_EQ(file_text(nested), first);
  EXPECT_EQ(first, s.to_json().value());
  EXPECT_NE(first.find("Zoë"), std::string::npos);
  EXPECT_EQ(first.back(), '}');
  EXPECT_EQ(folder_names(dir / "a" / "b"), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(Settings::load_or_first_run(nested, "", DeviceClass::Other), s);
}

TEST_F(SettingsFile, FailedSaveLeavesWhatWasThereAndNoTemporaryFile) {
  std::filesystem::create_directory(path);  // the rename over it fails
  write_text(path / "keep", "x");
  auto saved = Settings{}.save(path);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), Error::Kind::Io);
  EXPECT_EQ(file_text(path / "keep"), "x");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"settings.json"});

  write_text(dir / "file", "");
  auto under_a_file = Settings{}.save(dir / "file" / "settings.json");
  ASSERT_FALSE(under_a_file.has_value());
  EXPECT_EQ(under_a_file.error().kind(), Error::Kind::Io);
}

TEST(SettingsPaths, SettingsFileSitsBesideTheDatabase) {
  EXPECT_EQ(path_beside("/data/corvane.db"), "/data/settings.json");
  EXPECT_EQ(path_beside("corvane.db"), "settings.json");
}

TEST(SettingsPaths, DefaultGpuEngineFolderIsUnderLocalAppData) {
  struct Case {
    std::optional<std::string> local_app_data;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"(C:\Users\me\AppData\Local)", R"(C:\Users\me\AppData\Local\com.tallowby.corvane\engine-gpu)"},
      {R"(C:\Users\me\AppData\Local\/\\)", R"(C:\Users\me\AppData\Local\com.tallowby.corvane\engine-gpu)"},
      {R"(\/\)", R"(\com.tallowby.corvane\engine-gpu)"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"C:\\\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    EnvGuard env("LOCALAPPDATA", c.local_app_data);
    EXPECT_EQ(default_gpu_engine_dir(), c.expected) << c.local_app_data.value_or("<unset>");
  }
}

TEST(SettingsGpuEngine, OnlyABrumvelWithBothPathsHasAGpuEngine) {
  EnvGuard wslenv("WSLENV", "WT_SESSION::PYTHONPATH/p");
  Settings laptop = Settings::first_run("", DeviceClass::Laptop);
  laptop.gpu_engine_python = "/py";
  laptop.gpu_engine_dir = R"(C:\e)";
  EXPECT_TRUE(has_no_gpu_engine(laptop));

  Settings brumvel = laptop;
  brumvel.device_class = DeviceClass::Brumvel;
  brumvel.gpu_engine_dir.reset();
  EXPECT_TRUE(has_no_gpu_engine(brumvel));

  brumvel.gpu_engine_dir = R"(C:\e)";
  auto command = brumvel.gpu_engine_command();
  ASSERT_TRUE(command.has_value()) << command.error().message();
  ASSERT_TRUE(command->has_value());
  EXPECT_EQ((*command)->args.at(3), "/py");
  EXPECT_EQ((*command)->env, (std::vector<std::pair<std::string, std::string>>{
                                 {"PYTHONPATH", "/mnt/c/e"}, {"WSLENV", "WT_SESSION:PYTHONPATH"}}));

  brumvel.gpu_engine_dir = "";  // set, but with no Linux path
  auto refused = brumvel.gpu_engine_command();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), Error::Kind::Invalid);
  EXPECT_TRUE(refused.error().text().starts_with("gpu_engine_dir: ")) << refused.error().text();
}

}  // namespace
}  // namespace qarn_core::settings
