#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "qarn_core/db/db.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/settings/registry.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"
#include "qarn_mcp/tools/tools.hpp"
#include "temp_dir.hpp"

namespace qarn_mcp::tools {
namespace settings_tools_test {

using nlohmann::json;
using qarn_test::TempDir;

constexpr std::int64_t kStart = 1'800'000'000'000;

// A library whose store waits for "the desktop program" on a hand-moved
// clock; `on_sleep` plays the program between two reads of a request.
struct Desk {
  TempDir dir{"qarn-settings-tools"};
  std::shared_ptr<qarn_core::Db> db;
  std::shared_ptr<qarn_core::ManualClock> clock = std::make_shared<qarn_core::ManualClock>(kStart);
  std::function<void()> on_sleep = [] {};
  std::unique_ptr<store::CoreStore> store;

  Desk() {
    auto opened = qarn_core::Db::open(dir / "corvane.db");
    if (!opened) throw std::runtime_error(opened.error().message());
    db = std::make_shared<qarn_core::Db>(std::move(*opened));
    store = std::make_unique<store::CoreStore>(
        store::CoreStore(db, dir.path())
            .with_clock(clock)
            .with_apply_wait(std::chrono::seconds(6), [this](std::chrono::milliseconds pause) {
              clock->advance(pause.count());
              on_sleep();
            }));
  }

  void save_settings(bool restricted, qarn_core::settings::Theme theme = qarn_core::settings::Theme::System) const {
    auto settings = qarn_core::settings::Settings::first_run("", qarn_core::settings::DeviceClass::Other);
    settings.work_pc_mode = restricted;
    settings.theme = theme;
    qarn_core::agent_profile::AgentProfile tovik;
    tovik.name = "Tovik";
    settings.agents = {tovik};
    auto saved = settings.save(dir / "settings.json");
    if (!saved) throw std::runtime_error(saved.error().message());
  }

  Result<> call(std::string_view name, const json& arguments) const {
    return tools::call(*store, "claude", name, arguments);
  }

  json answer(std::string_view name, const json& arguments) const {
    auto result = call(name, arguments);
    if (!result) throw std::runtime_error(result.error().message());
    return *result;
  }

  std::int64_t count(std::string_view sql) const {
    auto counted = db->with_conn([&](qarn_core::Conn& conn) { return conn.query_int64(sql); });
    if (!counted) throw std::runtime_error(counted.error().message());
    return *counted;
  }
};

TEST(SettingsTools, AreListedLastWithTheirSchemas) {
  const auto defs = tools::list();
  ASSERT_GE(defs.size(), 2U);
  const ToolDef& describe = defs[defs.size() - 2];
  const ToolDef& set = defs.back();
  EXPECT_EQ(describe.name, "settings_describe");
  EXPECT_EQ(describe.effect, ToolEffect::ReadOnly);
  EXPECT_EQ(describe.input_schema["properties"], json::object());
  EXPECT_EQ(describe.input_schema["required"], json::array());
  EXPECT_EQ(set.name, "settings_set");
  EXPECT_EQ(set.effect, ToolEffect::Write);
  EXPECT_EQ(set.input_schema["required"], json({"key", "value"}));
  EXPECT_EQ(set.input_schema["properties"]["value"]["type"], json({"string", "boolean", "array", "object", "null"}));
  EXPECT_EQ(set.input_schema["additionalProperties"], false);
}

TEST(SettingsTools, DescribeWithoutSettingsFileIsRestrictedAndListsTheRegistry) {
  Desk desk;
  const json answer = desk.answer("settings_describe", json::object());
  EXPECT_EQ(answer["restricted_mode"], true);
  EXPECT_EQ(answer["your_requests"], json::array());
  EXPECT_TRUE(answer["note"].get<std::string>().ends_with(
      "Keys, passwords and the account are never listed here, and no assistant can see or change them."));

  std::vector<std::string> keys;
  std::vector<std::string> collections;
  for (const json& item : answer["settings"]) {
    keys.push_back(item["key"]);
    if (item["key"] == "collection.assistant") collections.push_back(item["target"]);
  }
  EXPECT_EQ(std::ranges::count_if(keys, [](const std::string& key) { return key.starts_with("assistant."); }), 0);
  EXPECT_EQ(collections, (std::vector<std::string>{"Work", "Personal"}));
  ASSERT_EQ(keys.size(), 22U);
  std::vector<std::string> expected;
  for (const auto& entry : settings_registry::entries())
    if (entry.target == settings_registry::Target::None) expected.push_back(std::string(entry.key));
  expected.insert(expected.begin() + 12, {"collection.assistant", "collection.assistant"});
  EXPECT_EQ(keys, expected);

  const json& theme = answer["settings"][0];
  EXPECT_EQ(theme, json({{"allowed", {"system", "light", "dark", "paper", "midnight", "slate", "bright", "contrast"}},
                         {"class", "free"},
                         {"key", "appearance.theme"},
                         {"label", "Theme"},
                         {"meaning", "How Orvek looks."},
                         {"syncs", true},
                         {"type", "one of"},
                         {"value", "system"}}));
  EXPECT_EQ(answer["settings"][3]["value"], json::array());
  EXPECT_EQ(answer["settings"][12]["nullable"], true);
  EXPECT_EQ(answer["settings"][12]["value"], nullptr);
  EXPECT_FALSE(std::filesystem::exists(desk.dir / "settings.json"));

  auto with_arguments = desk.call("settings_describe", {{"verbose", true}});
  ASSERT_FALSE(with_arguments);
  EXPECT_EQ(with_arguments.error(), ToolError(ToolError::Kind::BadArguments, "settings_describe takes no arguments."));
}

TEST(SettingsTools, SetRefusesBadArgumentsAndValuesBeforeWritingAnything) {
  Desk desk;
  desk.save_settings(false);
  using Kind = ToolError::Kind;
  const struct {
    json arguments;
    Kind kind;
    std::string message;
  } cases[] = {
      {{{"key", "appearance.theme"}, {"value", "dark"}, {"class", "free"}},
       Kind::BadArguments,
       "settings_set takes only key, value and target. There is no way to choose a setting's class or approve a "
       "change from here."},
      {{{"value", "dark"}}, Kind::BadArguments, "settings_set needs key, from settings_describe."},
      {{{"key", nullptr}, {"value", "dark"}}, Kind::BadArguments, "key must be text."},
      {{{"key", "appearance.theme"}}, Kind::BadArguments, "settings_set needs value."},
      {{{"key", "appearance.theme"}, {"value", "dark"}, {"target", 3}}, Kind::BadArguments, "target must be text."},
      {{{"key", "appearance.theme"}, {"value", "Dark"}},
       Kind::BadArguments,
       "Theme must be one of: system, light, dark, paper, midnight, slate, bright, contrast."},
      {{{"key", "appearance.theme"}, {"value", nullptr}}, Kind::BadArguments, "Theme cannot be null."},
      {{{"key", "sync.disconnect"}, {"value", "true"}},
       Kind::BadArguments,
       "Sync connection takes only the value true."},
      {{{"key", "meetings.default_collection"}, {"value", "work"}},
       Kind::NotFound,
       "No collection has that name in Orvek. settings_describe lists them."},
      {{{"key", "assistant.model"}, {"target", "tovik"}, {"value", "gpt-5"}},
       Kind::NotFound,
       "No assistant has that name in Orvek. settings_describe lists them."},
      {{{"key", "collection.assistant"}, {"target", "Work"}, {"value", "Pellam"}},
       Kind::NotFound,
       "No assistant has that name in Orvek. settings_describe lists them."},
      {{{"key", "summaries.default_template"}, {"value", "custom-none"}},
       Kind::NotFound,
       "No template has that id. Use a built-in id or one of the custom templates settings_describe lists."},
      {{{"key", "summaries.template"}, {"value", {{"id", "custom-none"}, {"name", "n"}, {"instructions", "i"}}}},
       Kind::NotFound,
       "No custom template has that id. Leave id out to add a new one."},
  };
  for (const auto& c : cases) {
    auto result = desk.call("settings_set", c.arguments);
    ASSERT_FALSE(result) << c.arguments;
    EXPECT_EQ(result.error(), ToolError(c.kind, c.message)) << c.arguments;
  }
  EXPECT_EQ(desk.count("SELECT (SELECT COUNT(*) FROM setting_requests) + (SELECT COUNT(*) FROM agent_actions)"), 0);
}

TEST(SettingsTools, FreeChangeIsSavedWhileTheAppIsClosedAndDoneOnceItApplies) {
  Desk desk;
  desk.save_settings(false, qarn_core::settings::Theme::Dark);
  const json saved = desk.answer("settings_set", {{"key", "appearance.theme"}, {"value", "midnight"}});
  const std::string id = saved["request_id"];
  EXPECT_EQ(saved, json({{"message", "Saved. Orvek applies it the next time it is open on this computer."},
                         {"receipt",
                          {{"action_id", saved["receipt"]["action_id"]},
                           {"by", "claude"},
                           {"key", "appearance.theme"},
                           {"new_value", "Midnight"},
                           {"old_value", "Dark"},
                           {"target", nullptr}}},
                         {"request_id", id},
                         {"state", "queued"}}));
  const std::string receipt_id = saved["receipt"]["action_id"];
  EXPECT_EQ(desk.count("SELECT COUNT(*) FROM agent_actions WHERE description = 'Theme: Dark to Midnight.' AND ref = "
                       "'settings_change:" + id + "' AND id = '" + receipt_id + "'"),
            1);
  const json listed = desk.answer("settings_describe", json::object())["your_requests"][0];
  EXPECT_EQ(time::parse(listed["expires_at"].get<std::string>()),
            *time::parse(listed["created_at"].get<std::string>()) + 604'800'000);

  // The desktop program applies the next request after the tool's second
  // read.
  int reads = 0;
  desk.on_sleep = [&] {
    if (++reads == 2)
      (void)desk.db->with_conn([](qarn_core::Conn& conn) {
        return conn.execute("UPDATE setting_requests SET state = 'applied' WHERE key = 'transcription.vocabulary'");
      });
  };
  const json done = desk.answer("settings_set", {{"key", "transcription.vocabulary"}, {"value", {"Orvek"}}});
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(done["state"], "applied");
  EXPECT_EQ(done["message"], "Done: Vocabulary is now 1 word.");
}

TEST(SettingsTools, AskFirstChangesWaitForThePersonAndRestrictedModeRefusesThem) {
  Desk desk;
  desk.save_settings(true);
  const json standup = {{"key", "summaries.default_template"}, {"value", "standup"}};
  auto refused = desk.call("settings_set", standup);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            ToolError(ToolError::Kind::Invalid,
                      "Restricted mode is on on this computer, so an assistant cannot ask to change Default summary "
                      "template. The person can change it in Orvek under Settings."));
  const json off = desk.answer("settings_set", {{"key", "sync.include.voiceprints"}, {"value", false}});
  EXPECT_EQ(off["state"], "queued");

  desk.save_settings(false);
  const json pending = desk.answer("settings_set", standup);
  EXPECT_EQ(pending["state"], "pending");
  EXPECT_EQ(pending["message"],
            "Orvek asked the person to approve this. It changes nothing until they do, under Needs you in Orvek. The "
            "request expires in 7 days.");
  EXPECT_EQ(desk.count("SELECT COUNT(*) FROM agent_actions WHERE description = 'Asked to change Default summary "
                       "template from Automatic to Standup. Waiting for the person in Orvek.' AND ref LIKE "
                       "'settings_request:%'"),
            1);
  auto again = desk.call("settings_set", standup);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ToolError(ToolError::Kind::Invalid,
                                     "A request to change Default summary template is already waiting."));

  const json model =
      desk.answer("settings_set", {{"key", "assistant.model"}, {"target", " Tovik "}, {"value", nullptr}});
  EXPECT_EQ(model["receipt"]["target"], "Tovik");
  EXPECT_EQ(model["receipt"]["old_value"], "Default");
}

TEST(SettingsTools, TemplatesShowIdAndNameAndReplacingOneAsksFirst) {
  Desk desk;
  desk.save_settings(false);
  std::ofstream(desk.dir / "brain.json")
      << R"({"customTemplates": [{"id": "custom-weekly", "name": "Weekly", "instructions": "Short."}]})";
  const json described = desk.answer("settings_describe", json::object());
  EXPECT_EQ(described["settings"][3]["value"], json({{{"id", "custom-weekly"}, {"name", "Weekly"}}}));

  const json chosen = desk.answer("settings_set", {{"key", "summaries.default_template"}, {"value", "custom-weekly"}});
  EXPECT_EQ(chosen["state"], "pending");
  EXPECT_EQ(chosen["receipt"]["old_value"], "Automatic");
  EXPECT_EQ(chosen["receipt"]["new_value"], "custom-weekly");

  const json retro = {{"name", "Retro"}, {"instructions", "What went well."}};
  const json added = desk.answer("settings_set", {{"key", "summaries.template"}, {"value", retro}});
  EXPECT_EQ(added["state"], "queued");
  EXPECT_EQ(added["receipt"]["old_value"], "Default");
  EXPECT_EQ(added["receipt"]["new_value"], "Retro");
  const json weekly = {{"id", "custom-weekly"}, {"name", "Weekly 2"}, {"instructions", "x"}};
  auto replacing = desk.call("settings_set", {{"key", "summaries.template"}, {"value", weekly}});
  // The free request to add a template is still open for the same key.
  ASSERT_FALSE(replacing);
  EXPECT_EQ(replacing.error().message(), "A request to change Custom summary template is already waiting.");
  (void)desk.db->with_conn([](qarn_core::Conn& conn) { return conn.execute("DELETE FROM setting_requests"); });
  const json replaced = desk.answer("settings_set", {{"key", "summaries.template"}, {"value", weekly}});
  EXPECT_EQ(replaced["state"], "pending");
  EXPECT_EQ(replaced["receipt"]["old_value"], "Weekly");
  EXPECT_EQ(replaced["receipt"]["new_value"], "Weekly 2");
}

}  // namespace settings_tools_test
}  // namespace qarn_mcp::tools
