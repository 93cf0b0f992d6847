// The agent profile commands through the real command table: what is saved
// in settings.json and in the secrets store, and the sentences of the rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent_test_app.hpp"
#include "corvane/commands/agent_profiles.hpp"
#include "corvane/shell/state.hpp"
#include "file_text.hpp"

namespace corvane::testing::agent_profile_commands_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class AgentProfiles : public AgentTestApp {
 protected:
  json saved(const json& profile, const json& api_key = nullptr) {
    const json answer = call("set_agent_profile", {{"profile", profile}, {"apiKey", api_key}});
    EXPECT_TRUE(answer["ok"]) << profile.dump() << ": " << answer.dump();
    return answer.value("value", json());
  }

  std::string refused(const json& profile, const json& api_key = nullptr) {
    const json answer = call("set_agent_profile", {{"profile", profile}, {"apiKey", api_key}});
    EXPECT_FALSE(answer["ok"]) << profile.dump() << ": " << answer.dump();
    return answer.value("error", "");
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& p : state_->settings().agents) out.push_back(p.name);
    return out;
  }

  fs::path secret(std::string_view name) const { return dir_.path() / "secrets" / (std::string(name) + ".secret"); }

  static json api(const std::string& name) {
    return {{"name", name}, {"engine", {{"kind", "api"}, {"provider", "anthropic"}}}};
  }
  static json cli(const std::string& name) { return {{"name", name}, {"engine", {{"kind", "claude_cli"}}}}; }
};

TEST_F(AgentProfiles, AnApiKeyIsStoredAsASecretAndNeverInTheSettingsFile) {
  EXPECT_EQ(call("get_agent_profiles", json::object())["value"], json::array());
  const json views = saved(api(" Work "), "  sk-test-776  ");
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].dump(),
            R"({"name":"Work","engine":{"kind":"api","provider":"anthropic","baseUrl":null},"workdir":"",)"
            R"("model":null,"cliPath":null,"extraArgs":[],"effort":null,"hasApiKey":true})");
  EXPECT_TRUE(fs::exists(secret("api-key-776f726b")));
  EXPECT_THAT(file_text(state_->settings_path), ::testing::Not(HasSubstr("sk-test-776")));
  EXPECT_THAT(file_text(state_->settings_path), HasSubstr("\"Work\""));

  // Null leaves the key; blank removes it.
  EXPECT_TRUE(saved(api("work"))[0]["hasApiKey"]);
  EXPECT_EQ(names(), std::vector<std::string>{"work"});
  EXPECT_FALSE(saved(api("Work"), "   ")[0]["hasApiKey"]);
  EXPECT_FALSE(fs::exists(secret("api-key-776f726b")));
}

TEST_F(AgentProfiles, OnlyAnApiAgentTakesAKeyEvenAnEmptyOne) {
  saved(api("Work"), "sk-1");
  for (const json& key : {json(""), json("sk-2")})
    EXPECT_EQ(refused(cli("Work"), key), "Only an API agent uses a key.");
  // Switching to an agent program without a key keeps the stored one.
  EXPECT_TRUE(saved(cli("Work"))[0]["hasApiKey"]);
  EXPECT_EQ(refused({{"name", "Local"}, {"engine", {{"kind", "local"}, {"baseUrl", "http://127.0.0.1:1"}}}}, ""),
            "Only an API agent uses a key.");
}

TEST_F(AgentProfiles, ModelsNamesFoldersAndEffortsFollowTheRules) {
  const std::string sixty(60, 'n');
  struct Case {
    json profile;
    std::string sentence;
  };
  const std::vector<Case> refusals = {
      {cli("   "), "An agent needs a name."},
      {cli(sixty + "n"), "That agent name is not usable."},
      {cli("Tab\tName"), "That agent name is not usable."},
      {{{"name", "W"}, {"engine", {{"kind", "api"}, {"provider", "open_ai_compatible"}}}, {"model", "my-Zever-2"}},
       "W is set to the model my-Zever-2, which agent runs do not use. Choose another model in Settings."},
      {{{"name", "W"}, {"engine", {{"kind", "local"}, {"baseUrl", "http://x"}}}, {"model", "ZEVER"}},
       "W is set to the model ZEVER, which agent runs do not use. Choose another model in Settings."},
      {{{"name", "W"}, {"engine", {{"kind", "codex_cli"}}}, {"model", "zever"}},
       "W is set to the model zever, which agent runs do not use. Choose another model in Settings."},
      {{{"name", "W"}, {"engine", {{"kind", "claude_cli"}}}, {"model", "gpt 5"}},
       "A model id is 1 to 100 letters, digits, dots, underscores, colons or dashes, and starts with a letter or "
       "digit. Spaces, quotes and slashes are not allowed."},
      {{{"name", "W"}, {"engine", {{"kind", "claude_cli"}}}, {"workdir", "relative/dir"}},
       "The working folder must be a full path."},
  };
  for (const auto& c : refusals) EXPECT_EQ(refused(c.profile), c.sentence) << c.profile.dump();
  EXPECT_TRUE(names().empty());

  saved(cli(sixty));
  json api_model = api("Api");
  api_model["model"] = "gpt 5";
  api_model["effort"] = "high";
  json cli_effort = cli("Cli");
  cli_effort["effort"] = " HIGH ";
  cli_effort["model"] = "   ";
  cli_effort["workdir"] = "";
  json odd_effort = cli("Odd");
  odd_effort["effort"] = "very high";
  saved(api_model);
  saved(cli_effort);
  const json views = saved(odd_effort);
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[1]["model"], "gpt 5");
  EXPECT_EQ(views[1]["effort"], nullptr);
  EXPECT_EQ(views[2]["effort"], "high");
  EXPECT_EQ(views[2]["model"], nullptr);
  EXPECT_EQ(views[3]["effort"], nullptr);

  // A null working folder does not fit the record at all.
  json null_dir = cli("Null");
  null_dir["workdir"] = nullptr;
  EXPECT_THAT(refused(null_dir), HasSubstr("workdir"));
}

TEST_F(AgentProfiles, ASavedNameReplacesItsProfileInPlaceButAnotherCaseOfAnAccentIsRefused) {
  saved(cli("First"));
  saved(cli("Writer"));
  saved(cli("Last"));
  saved(cli("  wRITER "));
  EXPECT_EQ(names(), (std::vector<std::string>{"First", "wRITER", "Last"}));

  // "Émile" and "émile" would share one secret, so one key.
  saved(api("\u00c9mile"), "sk-e");
  EXPECT_EQ(refused(api("\u00e9mile")),
            "Another agent has this name with different letter case, so the two would share one API key. Choose "
            "another name.");
  EXPECT_EQ(names().size(), 4u);
}

TEST_F(AgentProfiles, ANameTooLongForASecretNameCannotHaveAKey) {
  std::string name;
  for (int i = 0; i < 49; ++i) name += "\u00c9";  // 98 bytes once lower-cased
  EXPECT_EQ(refused(api(name), "sk-x"), "A secret name may use only letters, digits, dot, dash and underscore.");
  EXPECT_TRUE(names().empty());
  EXPECT_FALSE(saved(api(name))[0]["hasApiKey"]);
}

TEST_F(AgentProfiles, ASettingsFileThatCannotBeWrittenKeepsTheKeyAndTheSettingsInForce) {
  fs::remove(state_->settings_path);
  fs::create_directories(state_->settings_path / "in-the-way");
  EXPECT_EQ(refused(api("Work"), "sk-kept"), "The settings could not be saved.");
  EXPECT_TRUE(fs::exists(secret("api-key-776f726b")));
  EXPECT_TRUE(names().empty());
}

TEST_F(AgentProfiles, FindProfileMatchesTheTrimmedNameIgnoringAsciiCase) {
  qarn_core::settings::Settings settings;
  settings.agents.push_back({.name = "Claude Code", .engine = qarn_core::agent_profile::ClaudeCli{}});
  auto found = commands::agents::find_profile(settings, "  claude CODE ");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Claude Code");
  auto missing = commands::agents::find_profile(settings, "Claude");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "There is no agent with that name. Save it first.");
}

}  // namespace corvane::testing::agent_profile_commands_test
