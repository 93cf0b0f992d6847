// How a settings patch is read and written into a settings value: the checks
// and the cleaning of each key, without the file or the pipeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "corvane/commands/settings.hpp"

namespace corvane::commands::settings {
namespace {

using qarn_core::settings::EngineChoice;
using qarn_core::settings::Settings;
using qarn_core::settings::Theme;

// The settings every case starts from: a theme with a variant, a chosen
// microphone and an update folder, so that clearing shows.
Settings patch_base() {
  Settings s = Settings::first_run("Desk", qarn_core::settings::DeviceClass::Other);
  s.theme = Theme::Light;
  s.theme_variant = "rose";
  s.mic_device = "USB Mic";
  s.update_feed_dir = "/srv/updates";
  s.lexicon = {"Acme"};
  return s;
}

struct PatchCase {
  std::string patch;
  std::string refusal;  // empty: applies
  std::function<void(const Settings&)> check = [](const Settings&) {};
};

TEST(SettingsPatch, EachKeyIsCheckedAndCleanedBeforeItIsWritten) {
  const std::vector<std::string> collections = {"Work", "Personal"};
  const Settings base = patch_base();
  const std::vector<PatchCase> cases = {
      {R"({})", "", [&](const Settings& s) { EXPECT_EQ(s, base); }},
      {R"({"deviceName":null,"engine":null,"autoUpdate":null})", "", [&](const Settings& s) { EXPECT_EQ(s, base); }},
      {R"({"deviceName":"  Laptop 2 "})", "", [](const Settings& s) { EXPECT_EQ(s.device_name, "Laptop 2"); }},
      {R"({"deviceName":"   ","autoUpdate":false})", "The device name cannot be empty."},
      {R"({"defaultCollection":"Work"})", "", [](const Settings& s) { EXPECT_EQ(s.default_collection, "Work"); }},
      {R"({"defaultCollection":"work"})", "There is no collection named \u2068work\u2069."},
      {R"({"defaultCollection":" Work"})", "There is no collection named \u2068 Work\u2069."},
      {R"({"engine":"onnx"})", "", [](const Settings& s) { EXPECT_EQ(s.engine, EngineChoice::Onnx); }},
      {R"({"theme":"dark"})", "",
       [](const Settings& s) {
         EXPECT_EQ(s.theme, Theme::Dark);
         EXPECT_EQ(s.theme_variant, std::nullopt);
       }},
      {R"({"theme":"dark","themeVariant":"slate"})", "",
       [](const Settings& s) {
         EXPECT_EQ(s.theme, Theme::Dark);
         EXPECT_EQ(s.theme_variant, "slate");
       }},
      {R"({"themeVariant":"  slate  "})", "",
       [](const Settings& s) {
         EXPECT_EQ(s.theme, Theme::Light);
         EXPECT_EQ(s.theme_variant, "slate");
       }},
      {R"({"themeVariant":null})", "", [](const Settings& s) { EXPECT_EQ(s.theme_variant, std::nullopt); }},
      {R"({"themeVariant":"   "})", "", [](const Settings& s) { EXPECT_EQ(s.theme_variant, std::nullopt); }},
      {R"({"themeVariant":"abcdefghijklmnopqrstuvwxyz-01234"})", "",
       [](const Settings& s) { EXPECT_EQ(s.theme_variant, "abcdefghijklmnopqrstuvwxyz-01234"); }},
      {R"({"themeVariant":"abcdefghijklmnopqrstuvwxyz-012345"})", "That theme name is not valid."},
      {R"({"themeVariant":"Slate"})", "That theme name is not valid."},
      {R"({"themeVariant":"sl ate"})", "That theme name is not valid."},
      {R"({"themeVariant":"sl_ate"})", "That theme name is not valid."},
      {R"({"lexicon":["  Acme   Corp\t", "acme corp", "", "Zed"]})", "",
       [](const Settings& s) { EXPECT_THAT(s.lexicon, ::testing::ElementsAre("Acme Corp", "Zed")); }},
      {R"({"lexicon":[]})", "", [](const Settings& s) { EXPECT_TRUE(s.lexicon.empty()); }},
      {R"({"micDevice":null})", "", [](const Settings& s) { EXPECT_EQ(s.mic_device, std::nullopt); }},
      {R"({"micDevice":"  "})", "", [](const Settings& s) { EXPECT_EQ(s.mic_device, std::nullopt); }},
      {R"({"micDevice":" Headset ","outputDevice":" Speakers "})", "",
       [](const Settings& s) {
         EXPECT_EQ(s.mic_device, "Headset");
         EXPECT_EQ(s.output_device, "Speakers");
       }},
      {R"({"autoUpdate":false,"workPcMode":true})", "",
       [](const Settings& s) {
         EXPECT_FALSE(s.auto_update);
         EXPECT_TRUE(s.work_pc_mode);
       }},
      {R"({"updateFeedDir":""})", "", [](const Settings& s) { EXPECT_EQ(s.update_feed_dir, std::nullopt); }},
      {R"({"updateFeedDir":" /mnt/feed "})", "", [](const Settings& s) { EXPECT_EQ(s.update_feed_dir, "/mnt/feed"); }},
      {R"({"updateFeedDir":"feed/updates"})", "The update folder must be a full path, like /home/you/Updates."},
      // Controls are refused as the page's other doors refuse them; a line
      // separator parts words.
      {R"({"deviceName":"Desk\u001b]0;owned\u0007"})", "The device name holds a control character."},
      {R"({"deviceName":"Desk\u009b2"})", "The device name holds a control character."},
      {R"({"deviceName":"Desk\u2028two"})", "", [](const Settings& s) { EXPECT_EQ(s.device_name, "Desk two"); }},
      {R"({"lexicon":["Acme", "Zed\u0007"]})", "A word in the vocabulary holds a control character."},
      {R"({"lexicon":["Ac\u0000me"]})", "A word in the vocabulary holds a control character."},
      {R"({"lexicon":["Acme\u2029Corp"]})", "",
       [](const Settings& s) { EXPECT_THAT(s.lexicon, ::testing::ElementsAre("Acme Corp")); }},
      {R"({"updateFeedDir":"/mnt/\u001b[31mfeed"})", "The update folder holds a control character."},
  };
  for (const auto& c : cases) {
    auto patch = SettingsPatch::read(c.patch);
    ASSERT_TRUE(patch) << c.patch << ": " << patch.error();
    Settings s = base;
    auto applied = apply(s, *patch, collections);
    if (c.refusal.empty()) {
      ASSERT_TRUE(applied) << c.patch << ": " << applied.error();
      c.check(s);
    } else {
      EXPECT_EQ(applied, std::unexpected(c.refusal)) << c.patch;
    }
  }
}

TEST(SettingsPatch, AnUnknownKeyOrAWrongTypeMakesTheWholePatchUnreadable) {
  for (std::string_view bad :
       {R"({"deviceName":"Desk","colour":"red"})", R"({"device_name":"Desk"})", R"({"autoUpdate":"no"})",
        R"({"engine":"cuda"})", R"({"theme":"Dark"})", R"({"lexicon":["a",1]})", R"({"lexicon":"Acme"})",
        R"({"micDevice":5})", R"({"workPcMode":0})", R"([])", R"("patch")"}) {
    EXPECT_FALSE(SettingsPatch::read(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvane::commands::settings
