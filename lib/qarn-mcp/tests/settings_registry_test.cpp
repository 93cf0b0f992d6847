#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "qarn_mcp/settings/display.hpp"
#include "qarn_mcp/settings/registry.hpp"

namespace qarn_mcp::settings_registry {
namespace registry_test {

using nlohmann::json;

const Entry& must(std::string_view key) {
  const Entry* found = entry(key);
  if (found == nullptr) throw std::runtime_error(std::string(key));
  return *found;
}

TEST(SettingsRegistry, ListsTwentyFourEntriesInOrderAndFindsKeysExactly) {
  ASSERT_EQ(entries().size(), 24U);
  EXPECT_EQ(entries().front().key, "appearance.theme");
  EXPECT_EQ(entries()[15].key, "collection.assistant");
  EXPECT_EQ(entries().back().key, "updates.feed_folder");
  EXPECT_EQ(entry("Appearance.Theme"), nullptr);
  EXPECT_EQ(entry("appearance.theme "), nullptr);
  EXPECT_EQ(entry("restricted_mode")->label, "Restricted mode");

  std::vector<std::string_view> synced;
  for (const Entry& one : entries())
    if (syncs(one)) synced.push_back(one.key);
  EXPECT_EQ(synced, (std::vector<std::string_view>{"appearance.theme", "transcription.vocabulary",
                                                    "summaries.default_template", "summaries.template",
                                                    "collection.assistant"}));
}

TEST(SettingsRegistry, AllowedHasThreeJsonForms) {
  EXPECT_EQ(must("assistant.effort").allowed.to_json(), json({"low", "medium", "high", "xhigh", "max"}));
  EXPECT_EQ(must("restricted_mode").allowed.to_json(), json({true, false}));
  EXPECT_EQ(must("sync.disconnect").allowed.to_json(), json({"true"}));
  EXPECT_EQ(must("updates.feed_folder").allowed.to_json(),
            json("An absolute folder path on this computer, or null for the default."));
}

TEST(SettingsRegistry, UnknownKeysThatSoundLikeCredentialsGetTheirOwnRefusal) {
  const std::string plain =
      "There is no setting named that which an assistant can see or change. Call settings_describe for the list.";
  EXPECT_EQ(unknown_key_message("appearance.font"), plain);
  for (std::string_view key : {"api_token", "sync.PassWord", "OPENAI_API", "account.email", "recovery_code",
                               "session", "my.secret", "monkey"})
    EXPECT_NE(unknown_key_message(key), plain) << key;
}

TEST(SettingsRegistry, HiddenCharactersAreTheListedCodePoints) {
  for (char32_t cp : {0x00ADU, 0x200BU, 0x202EU, 0x2066U, 0xFEFFU, 0xFE0FU, 0xE0001U, 0x1D173U, 0x0600U, 0x0605U})
    EXPECT_TRUE(is_hidden(cp)) << std::hex << static_cast<unsigned>(cp);
  for (char32_t cp : {0x41U, 0x00ACU, 0x00AEU, 0x0606U, 0x2010U, 0xFFFCU, 0xE1000U})
    EXPECT_FALSE(is_hidden(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(SettingsDisplay, PutsEveryKindOfValueInWords) {
  const struct {
    std::string_view key;
    json value;
    std::string words;
  } cases[] = {
      {"updates.feed_folder", nullptr, "the default folder"},
      {"sync.connect_folder", nullptr, "not connected"},
      {"collection.assistant", nullptr, "no assistant"},
      {"appearance.theme", nullptr, "Default"},
      {"sync.disconnect", false, "connected"},
      {"sync.disconnect", true, "disconnected"},
      {"start_at_login", false, "off"},
      {"restricted_mode", true, "on"},
      {"appearance.theme", 3, "3"},
      {"appearance.theme", "contrast", "High contrast"},
      {"appearance.theme", "Dark", "Dark"},
      {"summaries.default_template", "one_on_one", "1:1"},
      {"summaries.default_template", "custom-weekly", "custom-weekly"},
      {"models.transcription", "recommended", "Recommended"},
      {"models.dictation", "parakeet-tdt-110m-int8", "Parakeet TDT 110M"},
      {"models.summaries", "llama3", "llama3"},
      {"sync.connect_folder", "self_hosted", "a self-hosted server"},
      {"sync.recordings_mode", "on_demand", "when opened"},
      {"brain.folder", "default", "a folder Orvek makes"},
      {"brain.folder", "off", "off"},
      {"brain.folder", "/home/u/Vault", "/home/u/Vault"},
      {"transcription.vocabulary", json::array(), "0 words"},
      {"transcription.vocabulary", {"Orvek"}, "1 word"},
      {"transcription.vocabulary", {"a", "b"}, "2 words"},
      {"summaries.template", {{"name", "Weekly"}}, "Weekly"},
      {"summaries.template", {{"name", 5}}, "a template"},
      {"summaries.default_template", {{"default", "standup"}, {"template", nullptr}}, "Standup"},
      {"summaries.default_template", {{"template", nullptr}}, "not known"},
  };
  for (const auto& c : cases) EXPECT_EQ(display(must(c.key), c.value), c.words) << c.key << " " << c.value;
}

TEST(SettingsDisplay, CapBlanksHiddenCharactersAndCutsToTheCount) {
  EXPECT_EQ(display(must("brain.folder"), std::string(300, 'x')), std::string(197, 'x') + "...");
  EXPECT_EQ(cap("a\tb\u200Bc", 10), "a b c");
  EXPECT_EQ(cap("\u00e9\u00e9\u00e9\u00e9\u00e9", 4), "\u00e9...");
  EXPECT_EQ(cap("\u00e9\u00e9\u00e9\u00e9", 4), "\u00e9\u00e9\u00e9\u00e9");
}

TEST(SettingsDisplay, ReceiptsNameTheTargetAndTheNote) {
  EXPECT_EQ(receipt(must("appearance.theme"), std::nullopt, "dark", "midnight", false, std::nullopt),
            "Theme: Dark to Midnight.");
  EXPECT_EQ(receipt(must("assistant.model"), "Tovik", nullptr, "gpt-5", false, std::nullopt),
            "Assistant model for Tovik: Default to gpt-5.");
  EXPECT_EQ(receipt(must("summaries.default_template"), std::nullopt, "automatic", "standup", true,
                    "Waiting for the person in Orvek."),
            "Asked to change Default summary template from Automatic to Standup. Waiting for the person in Orvek.");
  const std::string long_target(100, 't');
  EXPECT_EQ(receipt(must("assistant.effort"), long_target, "low", "high", false, std::nullopt),
            "Assistant effort for " + std::string(61, 't') + "...: low to high.");
}

}  // namespace registry_test
}  // namespace qarn_mcp::settings_registry
