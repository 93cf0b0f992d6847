#include "qarn_core/settings/settings.hpp"

#include <gtest/gtest.h>

#include "qarn_core/library/atomic_file.hpp"
#include "test_support.hpp"

namespace qarn_core::settings {
namespace {

Settings read(std::string_view json) {
  auto s = Settings::from_json(json);
  EXPECT_TRUE(s.has_value()) << json << ": " << s.error().message();
  return s.value_or(Settings{});
}

std::string written(const Settings& s) {
  auto text = s.to_json();
  EXPECT_TRUE(text.has_value()) << text.error().message();
  return text.value_or("");
}

constexpr std::string_view kDefaultFile = R"({
  "device_name": "",
  "device_class": "other",
  "engine": "auto",
  "default_collection": "Personal",
  "theme": "system",
  "theme_variant": null,
  "lexicon": [],
  "mic_device": null,
  "output_device": null,
  "gpu_engine_python": null,
  "gpu_engine_dir": null,
  "auto_update": true,
  "update_feed_dir": null,
  "work_pc_mode": false,
  "agents": [],
  "settings_version": 1,
  "speakers_tidied_v1": false
})";

TEST(SettingsJson, DefaultRecordIsSavedInTheFileLayoutTheSameEachTime) {
  EXPECT_EQ(Settings{}, Settings::first_run("", DeviceClass::Other));
  testing::TempDir dir;
  for (int save = 0; save < 2; ++save) {
    ASSERT_TRUE(Settings{}.save(dir / "settings.json").has_value());
    EXPECT_EQ(read_file(dir / "settings.json"), kDefaultFile);
  }
}

TEST(SettingsJson, NestedValuesAreIndentedTwoFurtherSpaces) {
  Settings s;
  s.lexicon = {"Lenel", "OnGuard"};
  s.agents = {agent_profile::AgentProfile{.name = "Pellam", .engine = agent_profile::ClaudeCli{}, .effort = "low"}};
  EXPECT_NE(written(s).find(R"(  "lexicon": [
    "Lenel",
    "OnGuard"
  ],)"),
            std::string::npos);
  EXPECT_NE(written(s).find(R"(  "agents": [
    {
      "name": "Pellam",
      "engine": {
        "kind": "claude_cli"
      },
      "workdir": "",
      "model": null,
      "cli_path": null,
      "extra_args": [],
      "effort": "low"
    }
  ],)"),
            std::string::npos);
}

TEST(SettingsJson, EmptyObjectReadsAsTheAbsentKeyValues) {
  auto s = read("{}");
  Settings expected;
  expected.work_pc_mode = true;  // unknown Restricted mode counts as on
  expected.settings_version = 0;
  EXPECT_EQ(s, expected);
  EXPECT_EQ(s.default_collection, "Personal");
  EXPECT_EQ(s.device_class, DeviceClass::Other);
  EXPECT_TRUE(s.auto_update);
  EXPECT_FALSE(s.speakers_tidied_v1);
  EXPECT_FALSE(read(R"({"work_pc_mode": false})").work_pc_mode);
}

TEST(SettingsJson, EveryFieldRoundTrips) {
  Settings s = Settings::first_run("Kitchen \"PC\" Ünïcode", DeviceClass::Brumvel);
  s.engine = EngineChoice::Onnx;
  s.theme = Theme::Dark;
  s.theme_variant = "sepia";
  s.lexicon = {"Zoë", "tab\there"};
  s.mic_device = "USB Mic";
  s.output_device = "Speakers";
  s.gpu_engine_python = "";
  s.gpu_engine_dir = R"(D:\engine)";
  s.auto_update = false;
  s.update_feed_dir = "/feed";
  s.work_pc_mode = true;
  s.agents.push_back({.name = "Orvek", .engine = agent_profile::Local{"http://127.0.0.1:8080/v1"}});
  s.settings_version = 7;
  s.speakers_tidied_v1 = true;
  EXPECT_EQ(read(written(s)), s);
}

TEST(SettingsJson, TextIsWrittenAsUtf8WithOnlyJsonEscapes) {
  Settings s;
  s.device_name = "Zoë's \"laptop\" \\ é\x01";
  EXPECT_NE(written(s).find(R"("device_name": "Zoë's \"laptop\" \\ é\u0001",)"), std::string::npos);
  s.device_name = "\xff";
  auto bad = s.to_json();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), Error::Kind::Json);
}

TEST(SettingsJson, VersionIsAnUnsigned32BitInteger) {
  EXPECT_EQ(read(R"({"settings_version": 5})").settings_version, 5u);
  EXPECT_EQ(read(R"({"settings_version": 4294967295})").settings_version, 4294967295u);
  EXPECT_EQ(read(R"({"settings_version": 0})").settings_version, 0u);
  for (std::string bad : {"-1", "4294967296", "1.5", "1.0", "\"1\"", "null", "1e400"}) {
    auto s = Settings::from_json(R"({"settings_version": )" + bad + "}");
    ASSERT_FALSE(s.has_value()) << bad;
    EXPECT_EQ(s.error().kind(), Error::Kind::Json) << bad;
  }
}

TEST(SettingsJson, AnyValueOfTheWrongTypeFailsTheWholeRead) {
  const std::string refused[] = {
      R"({"device_class": "Laptop"})",
      R"({"engine": "GPU"})",
      R"({"theme": null})",
      R"({"theme": "blue"})",
      R"({"device_name": null})",
      R"({"default_collection": 3})",
      R"({"lexicon": ["a", 1]})",
      R"({"lexicon": null})",
      R"({"auto_update": "true"})",
      R"({"work_pc_mode": 0})",
      R"({"mic_device": false})",
      R"({"agents": [{"name": "A"}]})",
      R"({"agents": {}})",
      R"({} x)",
      R"({}{})",
      R"([])",
      R"("settings")",
      R"({"device_name": "a",})",
      "\xEF\xBB\xBF{}",  // only white space may stand around the object
      "",
  };
  for (const auto& json : refused) {
    auto s = Settings::from_json(json);
    ASSERT_FALSE(s.has_value()) << json;
    EXPECT_EQ(s.error().kind(), Error::Kind::Json) << json;
  }
  EXPECT_EQ(Settings::from_json(R"({"device_class": "Laptop"})").error().message(),
            R"(json error: device_class: unknown value "Laptop", expected one of "brumvel", "laptop", "other")");
}

TEST(SettingsJson, NullOptionalsAndEmptyListsReadAsUnset) {
  auto s = read(R"({"theme_variant": null, "lexicon": [], "gpu_engine_dir": null, "agents": []} )"
                "\n\t ");
  EXPECT_EQ(s.theme_variant, std::nullopt);
  EXPECT_TRUE(s.lexicon.empty());
  EXPECT_EQ(s.gpu_engine_dir, std::nullopt);
}

TEST(SettingsJson, UnknownKeysAreSkippedAndNotWrittenBack) {
  auto s = read(R"({"future": {"nested": [1, {"x": null}]}, "device_name": "a", "device_name": "b"})");
  EXPECT_EQ(s.device_name, "b");  // a key given twice counts with its last value
  EXPECT_EQ(written(s).find("future"), std::string::npos);
}

TEST(SettingsEnums, TextsAreExactBothWays) {
  for (auto c : {DeviceClass::Brumvel, DeviceClass::Laptop, DeviceClass::Other})
    EXPECT_EQ(device_class_from_text(to_text(c)), c);
  for (auto e : {EngineChoice::Auto, EngineChoice::Gpu, EngineChoice::Onnx})
    EXPECT_EQ(engine_choice_from_text(to_text(e)), e);
  for (auto t : {Theme::System, Theme::Light, Theme::Dark}) EXPECT_EQ(theme_from_text(to_text(t)), t);
  EXPECT_EQ(to_text(DeviceClass::Brumvel), "brumvel");
  EXPECT_EQ(to_text(EngineChoice::Onnx), "onnx");
  EXPECT_EQ(to_text(Theme::Dark), "dark");
  EXPECT_EQ(device_class_from_text("Other"), std::nullopt);
  EXPECT_EQ(theme_from_text(""), std::nullopt);
}

}  // namespace
}  // namespace qarn_core::settings
