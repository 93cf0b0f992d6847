// dictation.json: the exact saved form, what a partial or damaged file reads
// as (a damaged one is moved aside whole), the clamped take length and the
// cleaning of the vocabulary.
#include "qarn_dictation/settings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "file_text.hpp"
#include "temp_dir.hpp"

namespace qarn_dictation::settings {
namespace {

namespace fs = std::filesystem;
using qarn_test::file_text;
using qarn_test::TempDir;

constexpr std::string_view kDefaultFile =
    "{\n"
    "  \"enabled\": true,\n"
    "  \"shortcut\": null,\n"
    "  \"mode\": \"hold\",\n"
    "  \"output\": \"paste\",\n"
    "  \"paste_on_work_pc\": false,\n"
    "  \"restore_clipboard\": true,\n"
    "  \"words\": [],\n"
    "  \"keep_warm\": \"m15\",\n"
    "  \"history\": \"week\",\n"
    "  \"skip_in_meetings\": true,\n"
    "  \"ai_cleanup\": false,\n"
    "  \"max_seconds\": 300\n"
    "}";

void write_settings_file(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }

// Every file in `folder`, by name.
std::vector<std::string> settings_folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DictationSettingsFile, DefaultSaveIsByteExactAndLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir / "nested/folder/dictation.json";
  ASSERT_TRUE(DictationSettings{}.save(path).has_value());
  EXPECT_EQ(file_text(path), kDefaultFile);
  EXPECT_EQ(settings_folder_names(path.parent_path()), std::vector<std::string>{"dictation.json"});
}

TEST(DictationSettingsFile, MissingOrEmptyObjectGivesDefaultsAndAnEveryKeySave) {
  TempDir dir;
  const auto path = dir / "dictation.json";
  EXPECT_EQ(DictationSettings::load(path), DictationSettings{});
  EXPECT_FALSE(fs::exists(path)) << "loading never writes the file";

  // What cannot be read as a file at all (a folder, a FIFO that nobody
  // writes, a link to an endless device) is refused at once and left where
  // it is.
  const std::vector<std::pair<std::string, std::function<void()>>> unreadable = {
      {"folder", [&] { fs::create_directory(path); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"device", [&] { fs::create_symlink("/dev/zero", path); }},
  };
  for (const auto& [name, make] : unreadable) {
    make();
    EXPECT_EQ(DictationSettings::load(path), DictationSettings{}) << name;
    EXPECT_EQ(settings_folder_names(dir.path()), std::vector<std::string>{"dictation.json"}) << name;
    fs::remove(path);
  }

  write_settings_file(path, "{}");
  const auto loaded = DictationSettings::load(path);
  EXPECT_EQ(loaded, DictationSettings{});
  ASSERT_TRUE(loaded.save(path).has_value());
  EXPECT_EQ(file_text(path), kDefaultFile);
}

TEST(DictationSettingsFile, EveryValueRoundTripsAndUnknownKeysAreDroppedOnSave) {
  TempDir dir;
  const auto path = dir / "dictation.json";
  write_settings_file(path, R"({"enabled": false, "shortcut": "Alt+Space", "mode": "toggle", "output": "copy",
    "paste_on_work_pc": true, "restore_clipboard": false, "words": ["Orvek", "Qarn"], "keep_warm": "always",
    "history": "forever", "skip_in_meetings": false, "ai_cleanup": true, "max_seconds": 60,
    "from_a_newer_build": {"x": 1}})");
  const auto loaded = DictationSettings::load(path);
  DictationSettings expected;
  expected.enabled = false;
  expected.shortcut = "Alt+Space";
  expected.mode = Mode::Toggle;
  expected.output = Output::Copy;
  expected.paste_on_work_pc = true;
  expected.restore_clipboard = false;
  expected.words = {"Orvek", "Qarn"};
  expected.keep_warm = KeepWarm::Always;
  expected.history = HistoryKeep::Forever;
  expected.skip_in_meetings = false;
  expected.ai_cleanup = true;
  expected.max_seconds = 60;
  EXPECT_EQ(loaded, expected);

  ASSERT_TRUE(loaded.save(path).has_value());
  EXPECT_EQ(file_text(path).find("from_a_newer_build"), std::string::npos);
  EXPECT_EQ(DictationSettings::load(path), expected);
}

TEST(DictationSettingsFile, ShortcutNullAndAbsentAreNoneAndAnyTextIsKeptUnchecked) {
  TempDir dir;
  const auto path = dir / "dictation.json";
  write_settings_file(path, R"({"shortcut": null})");
  EXPECT_EQ(DictationSettings::load(path).shortcut, std::nullopt);
  write_settings_file(path, R"({"shortcut": "  not a chord++ "})");
  EXPECT_EQ(DictationSettings::load(path).shortcut, "  not a chord++ ");
}

TEST(DictationSettingsFile, AFileThatDoesNotReadIsMovedAsideWholeAndGivesTheDefaults) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unknown keep_warm", R"({"enabled": false, "keep_warm": "m10"})"},
      {"repeated key", R"({"enabled": false, "enabled": false})"},
      {"negative max_seconds", R"({"max_seconds": -1})"},
      {"fractional max_seconds", R"({"max_seconds": 1.5})"},
      {"whole-valued fraction", R"({"max_seconds": 300.0})"},
      {"too large max_seconds", R"({"max_seconds": 4294967296})"},
      {"wrong type", R"({"enabled": "yes"})"},
      {"upper-case spelling", R"({"mode": "Hold"})"},
      {"words not all strings", R"({"words": ["a", 1]})"},
      {"text after the object", R"({"enabled": false} x)"},
      {"two objects", R"({} {})"},
      {"not an object", R"([])"},
      {"malformed", R"({"enabled": )"},
  };
  for (const auto& [name, text] : cases) {
    TempDir dir;
    const auto path = dir / "dictation.json";
    write_settings_file(path, text);
    EXPECT_EQ(DictationSettings::load(path), DictationSettings{}) << name;
    const auto names = settings_folder_names(dir.path());
    ASSERT_EQ(names.size(), 1u) << name;
    EXPECT_TRUE(names[0].starts_with("dictation.json.unreadable-")) << name << ": " << names[0];
    const auto stamp = names[0].substr(std::string_view("dictation.json.unreadable-").size());
    EXPECT_FALSE(stamp.empty()) << name;
    EXPECT_TRUE(std::all_of(stamp.begin(), stamp.end(), ::isdigit)) << name << ": " << stamp;
    EXPECT_EQ(file_text(dir / names[0]), text) << name;
  }
}

TEST(DictationSettingsFile, MaxLenIsClampedToFiveSecondsAndHalfAnHour) {
  const std::vector<std::pair<std::uint32_t, std::int64_t>> cases = {
      {0, 5}, {4, 5}, {5, 5}, {300, 300}, {1800, 1800}, {4000, 1800}, {4294967295u, 1800}};
  for (const auto& [given, seconds] : cases) {
    DictationSettings s;
    s.max_seconds = given;
    EXPECT_EQ(s.max_len(), std::chrono::seconds(seconds)) << given;
  }
  TempDir dir;
  write_settings_file(dir / "dictation.json", R"({"max_seconds": 0})");
  const auto zero = DictationSettings::load(dir / "dictation.json");
  EXPECT_EQ(zero.max_seconds, 0u) << "loading does not clamp";
  EXPECT_EQ(zero.max_len(), std::chrono::seconds(5));
}

TEST(DictationSettingsFile, CleanWordsCollapsesSpaceAndDropsEmptiesAndAsciiCaseRepeats) {
  EXPECT_EQ(DictationSettings::clean_words({" Foo  bar ", "foo BAR", "", "Baz", "\tbaz", "\n \u3000"}),
            (std::vector<std::string>{"Foo bar", "Baz"}));
  // Only ASCII letters fold: É and é stay two words.
  EXPECT_EQ(DictationSettings::clean_words({"\u00c9cole", "\u00e9cole", "\u00c9COLE"}),
            (std::vector<std::string>{"\u00c9cole", "\u00e9cole"}));
}

TEST(DictationSettingsFile, SaveFailureLeavesThePreviousFileAndSaysIo) {
  TempDir dir;
  const auto path = dir / "dictation.json";
  DictationSettings previous;
  previous.words = {"kept"};
  ASSERT_TRUE(previous.save(path).has_value());
  // A folder where the settings folder should be.
  write_settings_file(dir / "blocker", "x");
  const auto failed = DictationSettings{}.save(dir / "blocker/dictation.json");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is_io());
  EXPECT_TRUE(failed.error().message().starts_with("io: ")) << failed.error().message();
  EXPECT_EQ(DictationSettings::load(path), previous);
}

TEST(DictationSettingsFile, SitsBesideTheSettingsFileAndMapsItsValueSets) {
  EXPECT_EQ(path_beside("/data/corvane/settings.json"), fs::path("/data/corvane/dictation.json"));
  EXPECT_EQ(linger_of(KeepWarm::Off), std::chrono::seconds(0));
  EXPECT_EQ(linger_of(KeepWarm::M5), std::chrono::seconds(300));
  EXPECT_EQ(linger_of(KeepWarm::M15), std::chrono::seconds(900));
  EXPECT_EQ(linger_of(KeepWarm::H1), std::chrono::seconds(3600));
  EXPECT_EQ(linger_of(KeepWarm::Always), std::nullopt);
  EXPECT_EQ(history_age(HistoryKeep::Off), std::chrono::milliseconds(0));
  EXPECT_EQ(history_age(HistoryKeep::Day), std::chrono::milliseconds(86'400'000));
  EXPECT_EQ(history_age(HistoryKeep::Month), std::chrono::milliseconds(2'592'000'000));
  EXPECT_EQ(history_age(HistoryKeep::Forever), std::nullopt);
}

}  // namespace
}  // namespace qarn_dictation::settings
