// The summary template commands through the real command table: ids made
// from names, the reply list, every refusal leaving brain.json as it was,
// the default following a deleted template, parallel saves, and a
// brain.json that cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "agent_test_app.hpp"
#include "corvane/commands/brain_templates.hpp"
#include "corvane/entry/table.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "run_within.hpp"

namespace corvane::brain_template_commands_test {
namespace {

namespace fs = std::filesystem;
using ::testing::SizeIs;

class BrainTemplateCommands : public testing::AgentTestApp {
 protected:
  fs::path brain_file() const { return state_->data_dir / "brain.json"; }

  json save(const json& input) { return call("save_template", {{"template", input}}); }
  // The id the new template got, the last of the reply list.
  std::string saved_id(const std::string& name) {
    const json list = value("save_template", {{"template", {{"name", name}, {"instructions", "Decisions."}}}});
    return list.empty() ? std::string() : list.back()["id"].get<std::string>();
  }
};

TEST_F(BrainTemplateCommands, NewTemplatesGetIdsFromTheirNamesAndGoLast) {
  EXPECT_EQ(saved_id("Weekly Sync!"), "custom-weekly-sync");
  EXPECT_EQ(saved_id("weekly sync"), "custom-weekly-sync-2");
  EXPECT_EQ(saved_id("weekly sync"), "custom-weekly-sync-3");
  EXPECT_EQ(saved_id("Überblick"), "custom-berblick");
  EXPECT_EQ(saved_id("週次会議"), "custom-template");

  const json list = value("list_templates", json::object());
  ASSERT_THAT(list, SizeIs(16));
  EXPECT_EQ(list[0]["id"], "automatic");
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : list[i].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "instructions", "builtin"}));
    EXPECT_EQ(list[i]["builtin"], i < 11) << i;
  }
  EXPECT_EQ(list[11], json({{"id", "custom-weekly-sync"},
                            {"name", "Weekly Sync!"},
                            {"instructions", "Decisions."},
                            {"builtin", false}}));
}

TEST_F(BrainTemplateCommands, RefusalsLeaveBrainJsonAsItWas) {
  ASSERT_EQ(saved_id("Standup"), "custom-standup");
  ASSERT_EQ(value("set_default_template", {{"id", "custom-standup"}}), "custom-standup");
  const std::string before = testing::file_text(brain_file());

  const std::string sixty_one(61, 'a');
  std::string sixty;  // accented letters count once each
  for (int i = 0; i < 60; ++i) sixty += "é";
  struct Case {
    std::string command;
    json args;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"save_template", {{"template", {{"name", sixty_one}, {"instructions", "x"}}}},
       "Keep the template name to 60 characters or fewer."},
      {"save_template", {{"template", json::object()}}, "Give the template a name."},
      {"save_template", {{"template", {{"name", "N"}, {"instructions", std::string(4001, 'i')}}}},
       "Keep the instructions to 4000 characters or fewer."},
      {"save_template", {{"template", {{"id", "  general  "}, {"name", "N"}, {"instructions", "x"}}}},
       "Built-in templates cannot be changed. Save a copy under a new name."},
      {"save_template", {{"template", {{"id", "  "}, {"name", "N"}, {"instructions", "x"}}}},
       "That template no longer exists."},
      {"save_template", {{"template", {{"id", "custom-gone"}, {"name", "N"}, {"instructions", "x"}}}},
       "That template no longer exists."},
      {"delete_template", {{"id", "automatic"}}, "Built-in templates cannot be deleted."},
      {"delete_template", {{"id", "custom-gone"}}, "That template no longer exists."},
      {"set_default_template", {{"id", "custom-gone"}}, "That template no longer exists."},
      {"save_template", {{"template", {{"name", "Std\x1b]0;owned\x07up"}, {"instructions", "x"}}}},
       "The template name holds a control character."},
      {"save_template", {{"template", {{"name", "Std\u009bup"}, {"instructions", "x"}}}},
       "The template name holds a control character."},
      {"save_template", {{"template", {{"name", "N"}, {"instructions", std::string("Dec\0isions", 10)}}}},
       "The instructions hold a control character."},
      {"save_template", {{"template", {{"id", "custom-standup"}, {"name", "N"}, {"instructions", "a\x1b[31mb"}}}},
       "The instructions hold a control character."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused(c.command, c.args), c.sentence) << c.args.dump();
    EXPECT_EQ(testing::file_text(brain_file()), before) << c.args.dump();
  }

  EXPECT_EQ(saved_id(sixty), "custom-template");
  EXPECT_THAT(value("save_template", {{"template", {{"name", "Long"}, {"instructions", std::string(4000, 'i')}}}}),
              SizeIs(14));
}

// Line separators are no controls to refuse but are kept as the other doors
// keep them: a name on one line, instructions with line feeds. A file an
// older build wrote with controls is shown, and written again, clean.
TEST_F(BrainTemplateCommands, SeparatorsAreCleanedAndAnOlderFilesControlsAreShownClean) {
  const json saved = value("save_template", {{"template", {{"name", "Week\u2028ly"},
                                                           {"instructions", "One\u2029Two\r\nThree\tend"}}}});
  EXPECT_EQ(saved.back()["name"], "Week ly");
  EXPECT_EQ(saved.back()["instructions"], "One\nTwo\nThree\tend");

  testing::put(brain_file(), R"({"customTemplates": [{"id": "custom-old", "name": "Old\u001b]0;owned\u0007 one\u2028x",)"
                             R"( "instructions": "Keep\u0000 it\u009b\u2029short", "builtin": false}]})");
  const json listed = value("list_templates", json::object());
  ASSERT_THAT(listed, SizeIs(12));
  EXPECT_EQ(listed[11]["name"], "Old]0;owned one x");
  EXPECT_EQ(listed[11]["instructions"], "Keep it\nshort");
  ASSERT_EQ(saved_id("New"), "custom-new");
  EXPECT_EQ(testing::file_text(brain_file()).find("\\u001b"), std::string::npos);
  EXPECT_EQ(testing::file_text(brain_file()).find("\\u0000"), std::string::npos);
}

TEST_F(BrainTemplateCommands, EditsKeepTheIdAndPlaceAndDeletingTheDefaultResetsIt) {
  ASSERT_EQ(saved_id("First"), "custom-first");
  ASSERT_EQ(saved_id("Second"), "custom-second");
  const json edited =
      value("save_template", {{"template", {{"id", " custom-first "}, {"name", " Renamed "}, {"instructions", " New. "}}}});
  EXPECT_EQ(edited[11], json({{"id", "custom-first"}, {"name", "Renamed"}, {"instructions", "New."}, {"builtin", false}}));
  EXPECT_EQ(edited[12]["id"], "custom-second");

  EXPECT_EQ(value("set_default_template", {{"id", " custom-second "}}), "custom-second");
  EXPECT_THAT(value("delete_template", {{"id", "custom-first"}}), SizeIs(12));
  EXPECT_EQ(value("get_default_template", json::object()), "custom-second");
  EXPECT_THAT(value("delete_template", {{"id", "custom-second"}}), SizeIs(11));
  EXPECT_EQ(value("get_default_template", json::object()), "automatic");
  EXPECT_EQ(qarn_agent::brain::settings::load(state_->data_dir).default_template, "automatic");

  EXPECT_EQ(value("set_default_template", {{"id", "automatic"}}), "automatic");
}

TEST_F(BrainTemplateCommands, AStoredDefaultNamingNoTemplateReadsAsAutomatic) {
  testing::put(brain_file(), R"({"defaultTemplate": "custom-lost"})");
  EXPECT_EQ(value("get_default_template", json::object()), "automatic");
  EXPECT_EQ(testing::file_text(brain_file()), R"({"defaultTemplate": "custom-lost"})");
}

TEST_F(BrainTemplateCommands, ParallelSavesGetDistinctIds) {
  const commands::Dispatcher dispatcher(commands::command_table());
  std::vector<std::promise<commands::Answer>> answered(20);
  for (auto& promise : answered) {
    const json args = {{"template", {{"name", "Weekly"}, {"instructions", "Decisions."}}}};
    ASSERT_TRUE(dispatcher.dispatch(app_, "save_template", args.dump(),
                                    [&promise](commands::Answer a) { promise.set_value(std::move(a)); }));
  }
  for (auto& promise : answered) EXPECT_TRUE(qarn_test::get_within(promise.get_future(), "a command's answer").ok);
  std::set<std::string> ids;
  for (const auto& t : qarn_agent::brain::settings::load(state_->data_dir).custom_templates) ids.insert(t.id);
  EXPECT_THAT(ids, SizeIs(20));
}

TEST_F(BrainTemplateCommands, ABrainJsonThatCannotBeReadIsOneSentenceAndALogLine) {
  auto& log = testing::MemoryLog::install();
  fs::create_directory(brain_file());  // a folder where the file should be
  EXPECT_EQ(refused("save_template", {{"template", {{"name", "N"}, {"instructions", "x"}}}}),
            "The templates could not be saved.");
  EXPECT_EQ(refused("set_default_template", {{"id", "general"}}), "The templates could not be saved.");
  EXPECT_THAT(log.matching("ERROR corvane::commands::brain: brain.json: "), SizeIs(2));
  EXPECT_THAT(value("list_templates", json::object()), SizeIs(11));
  EXPECT_EQ(value("get_default_template", json::object()), "automatic");
}

}  // namespace
}  // namespace corvane::brain_template_commands_test
