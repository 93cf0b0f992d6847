#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "file_text.hpp"
#include "qarn_detect/rules.hpp"
#include "temp_dir.hpp"

namespace rules_file_test {

using namespace qarn_detect::rules;
namespace fs = std::filesystem;

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The files in `folder`, by name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

TEST(DetectFile, MissingOrEmptyObjectGivesTheDefaultsAndWritesNothing) {
  qarn_test::TempDir dir("detect-file");
  EXPECT_EQ(DetectSettings::load(dir / "detect.json"), DetectSettings{});
  EXPECT_TRUE(names_in(dir.path()).empty());
  write_text(dir / "detect.json", " {} \n");
  EXPECT_EQ(DetectSettings::load(dir / "detect.json"), DetectSettings{});
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"detect.json"});
  EXPECT_EQ(qarn_test::file_text(dir / "detect.json"), " {} \n");
}

TEST(DetectFile, ReadsTheObjectAndTheArrayForms) {
  DetectSettings always_on;
  always_on.always_on.enabled = true;
  EXPECT_EQ(DetectSettings::from_json(R"({"always_on":{"enabled":true}})"), always_on);
  EXPECT_EQ(DetectSettings::from_json("[true,true,null,{},{},null,[true]]"), always_on);

  const auto read = DetectSettings::from_json(R"({
    "call_detection": false, "future_key": [1, 2],
    "start_at_login": true,
    "app_rules": {"zoom": {"never": null}, "teams": "always"},
    "meeting_rules": {"weekly sync": "never"},
    "paused_until_ms": -5,
    "always_on": {"split_after_min": 0, "keep_audio_days": 4294967295, "other": "x"}
  })");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_FALSE(read->call_detection);
  EXPECT_EQ(read->start_at_login, true);
  EXPECT_EQ(read->app_rules, (decltype(read->app_rules){{"teams", AppRule::Always}, {"zoom", AppRule::Never}}));
  EXPECT_EQ(read->meeting_rule("Weekly Sync"), MeetingRule::Never);
  EXPECT_EQ(read->paused_until_ms, -5);
  EXPECT_EQ(read->always_on.split_after_min, 0u);
  EXPECT_EQ(read->always_on.keep_audio_days, 4294967295u);
  EXPECT_EQ(read->always_on.min_speech_s, 5u);
  EXPECT_EQ(DetectSettings::from_json(R"({"paused_until_ms":null})"), DetectSettings{});

  // Keys the file does not know are skipped even when they repeat.
  const auto repeats = DetectSettings::from_json(
      R"({"future_key":1,"future_key":2,"call_detection":false,"always_on":{"other":1,"other":2}})");
  ASSERT_TRUE(repeats.has_value()) << repeats.error().message();
  EXPECT_FALSE(repeats->call_detection);
}

TEST(DetectFile, RefusesWhatItCannotReadWhole) {
  const std::string_view refused[] = {
      "",
      "  ",
      R"({"call_detection":true,"call_detection":false})",
      R"({"always_on":{"enabled":true,"enabled":false}})",
      R"({"app_rules":{"zoom":"Never"}})",
      R"({"app_rules":{"zoom":"sometimes"}})",
      R"({"app_rules":{"zoom":{"never":null,"ask":null}}})",
      R"({"app_rules":{"zoom":{"never":true}}})",
      R"({"meeting_rules":{"x":"ask"}})",
      R"({"app_rules":[]})",
      R"({"always_on":{"split_after_min":1.5}})",
      R"({"always_on":{"split_after_min":-1}})",
      R"({"always_on":{"keep_audio_days":4294967296}})",
      R"({"call_detection":1})",
      R"({"paused_until_ms":1.0})",
      R"({"paused_until_ms":9223372036854775808})",
      "[true,true,null,{},{},null,{},1]",
      "{} x",
      "true",
  };
  for (auto text : refused) EXPECT_FALSE(DetectSettings::from_json(text).has_value()) << text;
}

TEST(DetectFile, MovesAnUnreadableFileAsideAndUsesTheDefaults) {
  for (std::string_view text : {"", R"({"app_rules":{"zoom":"Never"}})", R"({"show_capsule":true,"show_capsule":true})",
                                 R"({"always_on":[true, 1.5]})", R"({"always_on":{"split_after_min":-1}})"}) {
    qarn_test::TempDir dir("detect-file");
    write_text(dir / "detect.json", text);
    const auto before = now_ms();
    EXPECT_EQ(DetectSettings::load(dir / "detect.json"), DetectSettings{});
    const auto after = now_ms();
    const auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u) << text;
    const std::string prefix = "detect.json.unreadable-";
    ASSERT_TRUE(names[0].starts_with(prefix)) << names[0];
    const auto moved_at = std::stoull(names[0].substr(prefix.size()));
    EXPECT_GE(moved_at, before);
    EXPECT_LE(moved_at, after);
    EXPECT_EQ(qarn_test::file_text(dir / names[0]), text);
  }
}

TEST(DetectFile, SavesByteForByteAndReadsBackTheSame) {
  qarn_test::TempDir dir("detect-file");
  write_text(dir / "old.json", R"({"app_rules":{"zoom":{"never":null}},"unlisted":1})");
  DetectSettings settings = DetectSettings::load(dir / "old.json");
  settings.start_at_login = false;
  settings.app_rules.insert_or_assign("Zed", AppRule::Ask);
  settings.app_rules.insert_or_assign("chrome", AppRule::Always);
  settings.set_meeting_rule("\u00C9t\u00E9 review", MeetingRule::Always);
  settings.set_meeting_rule("Board", MeetingRule::Never);
  settings.always_on.split_after_min = 10;

  const auto path = dir / "nested" / "folder" / "detect.json";
  ASSERT_TRUE(settings.save(path).has_value());
  EXPECT_EQ(qarn_test::file_text(path),
            "{\n"
            "  \"call_detection\": true,\n"
            "  \"show_capsule\": true,\n"
            "  \"start_at_login\": false,\n"
            "  \"app_rules\": {\n"
            "    \"Zed\": \"ask\",\n"
            "    \"chrome\": \"always\",\n"
            "    \"zoom\": \"never\"\n"
            "  },\n"
            "  \"meeting_rules\": {\n"
            "    \"board\": \"never\",\n"
            "    \"\u00E9t\u00E9 review\": \"always\"\n"
            "  },\n"
            "  \"paused_until_ms\": null,\n"
            "  \"always_on\": {\n"
            "    \"enabled\": false,\n"
            "    \"split_after_min\": 10,\n"
            "    \"keep_audio_days\": 30,\n"
            "    \"pause_on_lock\": true,\n"
            "    \"min_speech_s\": 5\n"
            "  }\n"
            "}");
  EXPECT_EQ(DetectSettings::load(path), settings);
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"detect.json"});

  DetectSettings empty;
  empty.paused_until_ms = 1700000000000;
  ASSERT_TRUE(empty.save(path).has_value());
  const auto text = qarn_test::file_text(path);
  EXPECT_NE(text.find("  \"app_rules\": {},\n  \"meeting_rules\": {},\n  \"paused_until_ms\": 1700000000000,\n"),
            std::string::npos)
      << text;
}

TEST(DetectFile, ReportsAFolderThatCannotBeMade) {
  qarn_test::TempDir dir("detect-file");
  write_text(dir / "plain", "x");
  EXPECT_FALSE(DetectSettings{}.save(dir / "plain" / "detect.json").has_value());
  EXPECT_EQ(qarn_test::file_text(dir / "plain"), "x");
}

}  // namespace rules_file_test
