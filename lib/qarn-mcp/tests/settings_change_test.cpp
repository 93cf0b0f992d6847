#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qarn_mcp/settings/change.hpp"
#include "qarn_mcp/settings/checks.hpp"

namespace qarn_mcp::settings_registry {
namespace change_test {

using nlohmann::json;

constexpr std::string_view kNotAbsolute =
    "Assistant folder must be an absolute folder path on this computer, such as /home/you/Notes, with no .. "
    "part and no network path.";
constexpr std::string_view kWholeDrive = "Assistant folder must name a folder, not a whole drive.";
constexpr std::string_view kDevice =
    "Assistant folder cannot use a name Windows keeps for devices (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), "
    "in any case or with any extension.";
constexpr std::string_view kDotOrSpace = "Assistant folder cannot have a folder name that ends in a dot or a space.";

std::string refusal(std::string_view key, std::optional<std::string_view> target, const json& value) {
  auto parsed = parse(key, target, value);
  return parsed ? std::string("accepted ") + parsed->value.dump() : parsed.error();
}

TEST(SettingsChange, RefusesWithTheFirstFailingRule) {
  const std::string ghp = "ghp_" + std::string(18, 'a') + std::string(18, '7');
  const struct {
    std::string_view key;
    std::optional<std::string_view> target;
    json value;
    std::string answer;
  } cases[] = {
      {"appearance.theme", std::nullopt, "Dark",
       "Theme must be one of: system, light, dark, paper, midnight, slate, bright, contrast."},
      {"appearance.theme", std::nullopt, nullptr, "Theme cannot be null."},
      {"appearance.theme", std::nullopt, 1, "Theme must be text."},
      {"appearance.theme", "", "dark", "Theme is not about one assistant or collection, so leave target out."},
      {"collection.assistant", std::nullopt, "Tovik",
       "Collection assistant needs target: the name of the collection it is about."},
      {"assistant.model", std::nullopt, "gpt-5",
       "Assistant model needs target: the name of the assistant it is about."},
      {"assistant.workdir", "   ", "/home/u", "The assistant name in target cannot be empty."},
      {"api_token", std::nullopt, "x",
       "Orvek never lets an assistant see or change keys, passwords or the account, so there is no such setting."},
      {"sync.disconnect", std::nullopt, "true", "Sync connection takes only the value true."},
      {"sync.disconnect", std::nullopt, false, "Sync connection takes only the value true."},
      {"sync.include.history", std::nullopt, "yes", "Sync dictation history must be true or false."},
      {"transcription.vocabulary", std::nullopt, json(std::vector<std::string>(501, "w")),
       "Vocabulary can have at most 500 words."},
      {"transcription.vocabulary", std::nullopt, "Orvek", "Vocabulary must be a list of words."},
      {"transcription.vocabulary", std::nullopt, {"a", 1}, "Every word in Vocabulary must be text."},
      {"transcription.vocabulary", std::nullopt, {ghp},
       "That value looks like a key or a password, and Orvek never takes one from an assistant."},
      {"transcription.vocabulary", std::nullopt, {"line\nbreak"},
       "A word in the vocabulary must be one line with no control or hidden characters."},
      {"summaries.default_template", std::nullopt, "Standup",
       "Default summary template must be a template id: up to 64 lowercase letters, digits, - or _."},
      {"summaries.template", std::nullopt, nullptr,
       "Custom summary template must be an object with name and instructions."},
      {"summaries.template", std::nullopt, {{"title", "x"}, {"name", "x"}},
       "Custom summary template takes only id, name and instructions."},
      {"summaries.template", std::nullopt, {{"id", "standup"}, {"name", "x"}, {"instructions", "y"}},
       "The id of a custom template starts with custom- and has up to 64 lowercase letters, digits or -. Built-in "
       "templates cannot be changed."},
      {"summaries.template", std::nullopt, {{"id", 5}}, "The template id must be text."},
      {"summaries.template", std::nullopt, json::object(), "The template needs a name, as text."},
      {"summaries.template", std::nullopt, {{"name", std::string(61, 'n')}, {"instructions", "y"}},
       "The template name can be at most 60 characters."},
      {"summaries.template", std::nullopt, {{"name", "n"}}, "The template needs instructions, as text."},
      {"models.transcription", std::nullopt, "whisper-large",
       "Transcription model must be recommended or a model Orvek offers for that task. Settings, Models lists them."},
      {"models.dictation", std::nullopt, "qwen3-asr-1.7b",
       "Dictation model must be recommended or a model Orvek offers for that task. Settings, Models lists them."},
      {"models.summaries", std::nullopt, "org/model",
       "Summary model must be a model id. A model id is 1 to 100 letters, digits, dots, underscores, colons or "
       "dashes, and starts with a letter or digit. Spaces, quotes and slashes are not allowed."},
      {"assistant.model", "Tovik", "ZeverX", "Assistant model cannot be a Zever model: assistant runs never use one."},
      {"assistant.model", "Tovik", "sk-ant-api03abcdefgh",
       "That value looks like a key or a password, and Orvek never takes one from an assistant."},
      {"assistant.effort", "Tovik", "extreme",
       "Assistant effort must be one of: low, medium, high, xhigh, max, or null."},
      {"sync.recordings_mode", std::nullopt, "always",
       "Recordings download must be one of: off, on_demand, auto."},
      {"brain.folder", std::nullopt, "Default",
       "Brain folder must be an absolute folder path on this computer, such as /home/you/Notes, with no .. "
       "part and no network path."},
      {"meetings.default_collection", std::nullopt, std::string(65, 'c'),
       "Default collection can be at most 64 characters."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.key, c.target, c.value), c.answer) << c.key << " " << c.value;
}

TEST(SettingsChange, FolderPathsMustBeAbsoluteAndPortable) {
  const struct {
    std::string folder;
    std::string answer;
  } cases[] = {
      {"//srv/x", std::string(kNotAbsolute)},
      {"\\\\srv\\x", std::string(kNotAbsolute)},
      {"C:\\a/\\b", std::string(kNotAbsolute)},
      {"relative/path", std::string(kNotAbsolute)},
      {"C:folder", std::string(kNotAbsolute)},
      {"/a/../b", std::string(kNotAbsolute)},
      {"/a/b?", std::string(kNotAbsolute)},
      {"C:\\a:b", std::string(kNotAbsolute)},
      {"C:\\", std::string(kWholeDrive)},
      {"/", std::string(kWholeDrive)},
      {"/home/u/nul.txt", std::string(kDevice)},
      {"D:\\Com1", std::string(kDevice)},
      {"/x/lpt\u00b9.log", std::string(kDevice)},
      {"/a/b.", std::string(kDotOrSpace)},
      {"/a/b /c", std::string(kDotOrSpace)},
      {"/a/\tb", "Assistant folder must be one line with no control or hidden characters."},
      {"/" + std::string(1024, 'a'), "Assistant folder can be at most 1024 characters."},
      {"/home/u/" + std::string(20, 'k') + "1234567890abcdef", std::string(kSecretRefusal)},
      {"  /home/u/Notes  ", "accepted \"/home/u/Notes\""},
      {"C:/Users/you/Notes", "accepted \"C:/Users/you/Notes\""},
      {"/home/u/console", "accepted \"/home/u/console\""},
      {"/home/u/COM0", "accepted \"/home/u/COM0\""},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal("assistant.workdir", "Tovik", c.folder), c.answer) << c.folder;
}

TEST(SettingsChange, LooksSecretKnowsPublishedFormsAndGeneratedRuns) {
  const std::string ghp = "ghp_" + std::string(18, 'a') + std::string(18, '7');
  for (const std::string& text :
       {ghp, std::string("token AKIAIOSFODNN7EXAMPLE"), std::string("xoxb-1234-abcd"), std::string("eyJhbGciOiJI"),
        std::string("github_pat_11AAAA"), std::string("AIzaSyA-1234"),
        std::string("-----BEGIN PRIVATE KEY-----"), std::string("a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6")})
    EXPECT_TRUE(looks_secret(text, false)) << text;
  for (const std::string& text :
       {std::string(40, 'a'), std::string("sk-abcd"), std::string("ghp_"), std::string("xoxb"),
        std::string("github_pat"), std::string("Quarterly planning with Orvek 2026"),
        std::string("aaaaaaaaaaaaaaaa_1111111111111111")})
    EXPECT_FALSE(looks_secret(text, false)) << text;
  // A path's slashes separate its pieces only when asked to.
  const std::string path = "home/" + std::string(14, 'a') + "/" + std::string(14, 'b') + "12";
  EXPECT_TRUE(looks_secret(path, false));
  EXPECT_FALSE(looks_secret(path, true));
}

TEST(SettingsChange, AcceptedValuesComeBackInTheirCanonicalForm) {
  auto theme = parse("appearance.theme", std::nullopt, "contrast");
  ASSERT_TRUE(theme) << theme.error();
  EXPECT_EQ(std::get<Appearance>(theme->change), (Appearance{"system", "contrast"}));
  EXPECT_EQ(theme->value, "contrast");
  EXPECT_EQ(theme->entry->label, "Theme");

  auto words = parse("transcription.vocabulary", std::nullopt, {" Orvek ", "Tallowby", "Orvek", std::string(40, 'a')});
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(words->value, json({"Orvek", "Tallowby", std::string(40, 'a')}));
  auto cleared = parse("transcription.vocabulary", std::nullopt, json::array());
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->value, json::array());

  auto added = parse("summaries.template", std::nullopt, {{"name", " Weekly "}, {"instructions", "Line one\n\tTwo"}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->value, json({{"id", nullptr}, {"instructions", "Line one\n\tTwo"}, {"name", "Weekly"}}));

  auto model = parse("assistant.model", " Tovik ", nullptr);
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(std::get<AssistantModel>(model->change), (AssistantModel{"Tovik", std::nullopt}));
  EXPECT_TRUE(model->value.is_null());

  auto brain = parse("brain.folder", std::nullopt, "default");
  ASSERT_TRUE(brain);
  EXPECT_EQ(std::get<BrainFolder>(brain->change), (BrainFolder{BrainFolderMode::Created, std::nullopt}));

  auto disconnect = parse("sync.disconnect", std::nullopt, true);
  ASSERT_TRUE(disconnect);
  EXPECT_EQ(disconnect->value, true);

  auto chosen = parse("models.transcription", std::nullopt, "qwen3-asr-1.7b");
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(std::get<Model>(chosen->change).task, qarn_core::models::catalog::Task::Transcription);
}

TEST(SettingsChange, ClassDependsOnTheDirectionForSyncSwitchesAndTemplates) {
  auto class_for = [](std::string_view key, const json& value) {
    auto parsed = parse(key, std::nullopt, value);
    if (!parsed) throw std::runtime_error(parsed.error());
    return class_of(*parsed->entry, parsed->change);
  };
  EXPECT_EQ(class_for("sync.include.history", false), SettingClass::Free);
  EXPECT_EQ(class_for("sync.include.voiceprints", true), SettingClass::AskFirst);
  EXPECT_EQ(class_for("summaries.template", {{"name", "n"}, {"instructions", "i"}}), SettingClass::Free);
  EXPECT_EQ(class_for("summaries.template", {{"id", "custom-1"}, {"name", "n"}, {"instructions", "i"}}),
            SettingClass::AskFirst);
  EXPECT_EQ(class_for("appearance.theme", "dark"), SettingClass::Free);
  EXPECT_EQ(class_for("restricted_mode", false), SettingClass::AskFirst);
}

}  // namespace change_test
}  // namespace qarn_mcp::settings_registry
