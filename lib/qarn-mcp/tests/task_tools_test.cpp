#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_library.hpp"
#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/tasks.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools::task_tools_test {
namespace {

using nlohmann::json;
using qarn_core::testing::ScopedTz;
using qarn_core::testing::utc_ms;
using store::tasks::Due;

ToolError refusal(const char* sentence) { return ToolError(ToolError::Kind::BadArguments, sentence); }

TEST(McpTaskTools, SixDefinitionsWithClosedSchemas) {
  auto defs = tasks::defs();
  ASSERT_EQ(defs.size(), 6u);
  const std::pair<const char*, ToolEffect> expected[] = {
      {"list_tasks", ToolEffect::ReadOnly},    {"create_task", ToolEffect::Write},
      {"update_task", ToolEffect::IdempotentWrite}, {"complete_task", ToolEffect::Write},
      {"set_task_state", ToolEffect::Write},   {"person_commitments", ToolEffect::ReadOnly},
  };
  for (std::size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(defs[i].name, expected[i].first);
    EXPECT_EQ(defs[i].effect, expected[i].second) << defs[i].name;
    EXPECT_EQ(defs[i].input_schema.at("additionalProperties"), false) << defs[i].name;
  }

  auto keys = [](const json& schema) {
    std::vector<std::string> names;
    for (const auto& [name, property] : schema.at("properties").items()) names.push_back(name);
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(keys(defs[2].input_schema), (Names{"collection", "due", "due_all_day", "for", "id", "labels", "notes",
                                               "owner", "priority", "repeats", "text"}));
  EXPECT_EQ(keys(defs[1].input_schema), (Names{"collection", "due", "due_all_day", "for", "labels", "meeting_id",
                                               "notes", "owner", "priority", "repeats", "source_ms", "text"}));
  EXPECT_EQ(defs[1].input_schema.at("required"), json({"text"}));
  EXPECT_EQ(defs[2].input_schema.at("required"), json({"id"}));
  EXPECT_EQ(defs[0].input_schema.at("required"), json::array());
  EXPECT_EQ(defs[4].input_schema.at("required"), json({"id", "state"}));
  EXPECT_EQ(defs[4].input_schema.at("properties").at("state"),
            json({{"type", "string"}, {"enum", {"open", "done", "dropped"}}}));

  const json create = tasks::task_fields(false);
  const json update = tasks::task_fields(true);
  EXPECT_EQ(create.at("notes").at("description"), "Free text under it.");
  EXPECT_EQ(update.at("notes").at("description"), "Free text under it. Empty clears it.");
  EXPECT_EQ(create.at("text").at("description"), "What needs doing. Up to 2000 characters.");
  for (const char* same : {"text", "due_all_day", "priority", "repeats"}) EXPECT_EQ(create.at(same), update.at(same));
  EXPECT_EQ(create.at("owner").at("description"),
            "Who does it: a person id, the exact name of somebody in People, or me for the user. Someone else's makes "
            "it a task the user is waiting on. Left out, it is the user's.");
  EXPECT_EQ(update.at("labels"), json({{"type", "array"},
                                       {"items", {{"type", "string"}}},
                                       {"maxItems", 20},
                                       {"description", "Labels, such as errand. The whole new set; an empty list "
                                                       "clears them."}}));
  EXPECT_EQ(update.at("priority").at("maximum"), 4);

  // They stand together in the listing, after the follow-up tools and
  // before the settings tools.
  std::vector<std::string> listed;
  for (const auto& def : tools::list()) listed.push_back(def.name);
  const auto first = std::ranges::find(listed, "list_tasks");
  ASSERT_NE(first, listed.end());
  EXPECT_EQ(Names(first, first + 6), (Names{"list_tasks", "create_task", "update_task", "complete_task",
                                            "set_task_state", "person_commitments"}));
  EXPECT_LT(std::ranges::find(listed, "update_follow_up"), first);
  EXPECT_GT(std::ranges::find(listed, "settings_describe"), first);
}

TEST(McpTaskTools, DuesAreReadOnTheUsersClockUnlessTheyCarryAnOffset) {
  ScopedTz new_york("America/New_York");  // EST, UTC-5, in November
  const std::int64_t noon_12th = utc_ms(2026, 11, 12, 17);
  const struct {
    const char* due;
    std::optional<bool> all_day;
    std::optional<Due> read;  // none: refused with `sentence`
    const char* sentence;
  } cases[] = {
      {"2026-11-12", std::nullopt, Due{noon_12th, true}, nullptr},
      {" 2026-11-12 ", true, Due{noon_12th, true}, nullptr},
      {"2026-11-12", false, std::nullopt,
       "due is a date without a time, so it is due all day. Give a time too, or leave due_all_day out."},
      {"2026-1-5", std::nullopt, Due{utc_ms(2026, 1, 5, 17), true}, nullptr},
      {"2026-02-30", std::nullopt, std::nullopt,
       "due must be a date such as 2026-11-12 or a date and time such as 2026-11-12T15:00."},
      {"2026-13-01", false, std::nullopt,
       "due must be a date such as 2026-11-12 or a date and time such as 2026-11-12T15:00."},
      {"2026-11-12T15:00", std::nullopt, Due{utc_ms(2026, 11, 12, 20), false}, nullptr},
      {"2026-11-12 15:00", false, Due{utc_ms(2026, 11, 12, 20), false}, nullptr},
      {"2026-11-12T15:00:30.25", std::nullopt, Due{utc_ms(2026, 11, 12, 20, 0, 30) + 250, false}, nullptr},
      {"2026-11-12T15:00Z", std::nullopt, Due{utc_ms(2026, 11, 12, 15), false}, nullptr},
      {"2026-11-12T15:00:00Z", std::nullopt, Due{utc_ms(2026, 11, 12, 15), false}, nullptr},
      {"2026-11-12T15:00+02:00", std::nullopt, Due{utc_ms(2026, 11, 12, 13), false}, nullptr},
      {"2026-11-12T15:00:00-05:00", std::nullopt, Due{utc_ms(2026, 11, 12, 20), false}, nullptr},
      // Spring forward: 02:30 never showed on the clock, so it is 03:30 EDT.
      {"2026-03-08T02:30", std::nullopt, Due{utc_ms(2026, 3, 8, 7, 30), false}, nullptr},
      // 02:00 UTC on the 13th is still the 12th in New York.
      {"2026-11-13T02:00Z", true, Due{noon_12th, true}, nullptr},
      {"tomorrow", std::nullopt, std::nullopt,
       "due must be a date such as 2026-11-12 or a date and time such as 2026-11-12T15:00."},
      {"2026-11-12 15:00+02:00", std::nullopt, std::nullopt,
       "due must be a date such as 2026-11-12 or a date and time such as 2026-11-12T15:00."},
      {"2026-11-12Z", std::nullopt, std::nullopt,
       "due must be a date such as 2026-11-12 or a date and time such as 2026-11-12T15:00."},
  };
  for (const auto& c : cases) {
    auto read = tasks::due(c.due, c.all_day);
    if (c.read) {
      ASSERT_TRUE(read) << c.due << ": " << read.error().message();
      EXPECT_EQ(read->at, c.read->at) << c.due;
      EXPECT_EQ(read->all_day, c.read->all_day) << c.due;
    } else {
      ASSERT_FALSE(read) << c.due;
      EXPECT_EQ(read.error(), refusal(c.sentence)) << c.due;
    }
  }
}

TEST(McpTaskTools, LabelsRepeatsPriorityAndClearableValues) {
  EXPECT_EQ(tasks::labels({"#errand", " errand", "Errand", "##", "Home"}).value(),
            (std::vector<std::string>{"errand", "Home"}));
  EXPECT_EQ(tasks::labels(std::vector<std::string>(21, "x")).error(), refusal("labels can have at most 20 items."));
  EXPECT_EQ(tasks::labels({std::string(41, 'l')}).error(), refusal("A label can be at most 40 characters."));
  EXPECT_EQ(tasks::labels({"tab\there"}).error(), refusal("A label holds a control character."));

  EXPECT_EQ(tasks::repeats(" weekly ").value(), store::tasks::Recurrence(store::tasks::Recurrence::Weekly));
  EXPECT_EQ(tasks::repeats("none").value(), std::nullopt);
  EXPECT_EQ(tasks::repeats(" ").value(), std::nullopt);
  EXPECT_EQ(tasks::repeats("Daily").error(), refusal("repeats must be daily, weekdays, weekly, monthly or none."));

  EXPECT_EQ(tasks::priority(1).value(), 1);
  EXPECT_EQ(tasks::priority(5).error(), refusal("priority must be 1 (the most urgent) to 4 (none)."));

  using Patch = store::tasks::Patch<std::string>;
  EXPECT_EQ(tasks::clearable("owner", std::nullopt).value(), Patch());
  EXPECT_EQ(tasks::clearable("owner", " ").value(), Patch(std::in_place));
  EXPECT_EQ(tasks::clearable("owner", " Ada ").value(), Patch("Ada"));
  EXPECT_EQ(tasks::clearable("for", std::string(141, 'x')).error(), refusal("for can be at most 140 characters."));
}

// The tools over a real library in Berlin time, at 10:00 local on 12
// November 2026.
class TaskToolCalls : public store::testing::AgentLibrary {
 protected:
  void SetUp() override {
    AgentLibrary::SetUp();
    if (HasFatalFailure()) return;
    store_.emplace(store::CoreStore(db_, dir_.path())
                       .with_clock(std::make_shared<qarn_core::ManualClock>(utc_ms(2026, 11, 12, 9))));
  }

  Result<> run(std::string_view name, const json& arguments) { return call(store(), "claude", name, arguments); }

  // The task's id after a create_task that must succeed.
  std::string created(const json& arguments) {
    auto made = run("create_task", arguments);
    EXPECT_TRUE(made) << made.error().message();
    return made ? made->at("id").get<std::string>() : "";
  }

  std::string count(const char* table) { return shell(std::string("SELECT COUNT(*) FROM ") + table); }

  ScopedTz berlin_{"Europe/Berlin"};
};

TEST_F(TaskToolCalls, ARefusedCallWritesNothing) {
  const std::string id = created({{"text", "Existing"}});
  json many = json::array();
  for (int i = 0; i < 21; ++i) many.push_back("l" + std::to_string(i));
  const struct {
    const char* tool;
    json arguments;
    const char* sentence;
  } cases[] = {
      {"list_tasks", {{"view", "done"}, {"state", "open"}},
       "Give view or state, not both. A view picks its own tasks (done, for example, is the closed ones)."},
      {"list_tasks", {{"view", "Today"}}, "view must be today, upcoming, inbox, waiting or done."},
      {"list_tasks", {{"state", "closed"}}, "state must be open, done, dropped or all."},
      {"list_tasks", {{"meeting_id", " "}}, "meeting_id cannot be empty."},
      {"list_tasks", {{"limit", 201}}, "limit must be between 1 and 200."},
      {"create_task", {{"text", "  "}}, "text cannot be empty."},
      {"create_task", {{"text", "x"}, {"due_all_day", false}}, "due_all_day goes with due. Give the date it is due."},
      {"create_task", {{"text", "x"}, {"source_ms", 5}}, "source_ms is a place in a meeting, so it needs meeting_id."},
      {"create_task", {{"text", "x"}, {"meeting_id", "M"}, {"source_ms", -1}}, "source_ms cannot be negative."},
      {"create_task", {{"text", "x"}, {"labels", many}}, "labels can have at most 20 items."},
      {"create_task", {{"text", "x"}, {"repeats", "Daily"}}, "repeats must be daily, weekdays, weekly, monthly or none."},
      {"create_task", {{"text", "x"}, {"priority", 0}}, "priority must be 1 (the most urgent) to 4 (none)."},
      {"create_task", {{"text", std::string(2001, 'x')}}, "text can be at most 2000 characters."},
      {"create_task", {{"text", "x"}, {"state", "open"}},
       "The arguments for create_task are not valid: unknown field `state`, expected one of `text`, `notes`, `due`, "
       "`due_all_day`, `priority`, `owner`, `for`, `collection`, `labels`, `repeats`, `meeting_id`, `source_ms`."},
      {"update_task", {{"id", id}},
       "update_task needs at least one of text, notes, due, priority, owner, for, collection, labels or repeats."},
      {"update_task", {{"id", id}, {"text", " "}},
       "update_task needs at least one of text, notes, due, priority, owner, for, collection, labels or repeats."},
      {"update_task", {{"id", id}, {"due", ""}, {"due_all_day", true}},
       "due_all_day goes with a due. Give the date it is due."},
      {"update_task", {{"id", id}, {"due_all_day", true}},
       "due_all_day goes with due. Give the date it is due along with it."},
      {"update_task", {{"id", " "}, {"due", "soon"}},
       "due must be a date such as 2026-11-12 or a date and time such as 2026-11-12T15:00."},
      {"set_task_state", {{"id", " "}, {"state", "closed"}}, "state must be open, done or dropped."},
      {"complete_task", {{"id", std::string(129, 'x')}}, "id can be at most 128 characters."},
      {"person_commitments", {{"person", ""}}, "person cannot be empty."},
  };
  for (const auto& c : cases) {
    auto result = run(c.tool, c.arguments);
    ASSERT_FALSE(result) << c.sentence;
    EXPECT_EQ(result.error(), refusal(c.sentence)) << c.tool << " " << c.arguments;
  }
  EXPECT_EQ(count("follow_ups"), "1\n");
  EXPECT_EQ(count("agent_actions"), "0\n");
}

TEST_F(TaskToolCalls, EmptyValuesClearAndTheStoresAnswersPassThrough) {
  person("Kim", true);
  const std::string ada = person("Ada");
  const std::string home = collection("Home", std::nullopt, 5);

  auto made = run("create_task", {{"text", " Buy milk "}});
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->at("text"), "Buy milk");
  EXPECT_EQ(made->at("priority"), 4);
  EXPECT_EQ(made->at("kind"), "mine");
  EXPECT_EQ(made->at("owner"), "Kim");
  EXPECT_EQ(made->at("labels"), json::array());
  EXPECT_TRUE(made->at("due").is_null());
  EXPECT_TRUE(made->at("repeats").is_null());

  const std::string id = created({{"text", "Plan trip"},
                                  {"notes", "Trains"},
                                  {"due", "2026-11-20T09:30"},
                                  {"owner", "Ada"},
                                  {"for", "me"},
                                  {"collection", "home"},
                                  {"labels", {"#errand", "errand", "Errand"}},
                                  {"repeats", " weekly "},
                                  {"priority", 2}});
  auto listed = run("list_tasks", {{"view", "waiting"}});
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->at("tasks").size(), 1u);
  const json& planned = listed->at("tasks")[0];
  EXPECT_EQ(planned.at("due_local"), "2026-11-20T09:30");
  EXPECT_EQ(planned.at("labels"), json({"errand"}));
  EXPECT_EQ(planned.at("collection_id"), home);
  EXPECT_EQ(planned.at("owner_person_id"), ada);
  EXPECT_EQ(listed->at("today"), "2026-11-12");

  auto cleared = run("update_task", {{"id", id},
                                     {"notes", ""},
                                     {"due", " "},
                                     {"owner", ""},
                                     {"for", " "},
                                     {"collection", ""},
                                     {"labels", json::array()},
                                     {"repeats", "none"}});
  ASSERT_TRUE(cleared) << cleared.error().message();
  for (const char* key : {"notes", "due", "owner_person_id", "for_person_id", "collection_id", "repeats"})
    EXPECT_TRUE(cleared->at(key).is_null()) << key;
  EXPECT_EQ(cleared->at("labels"), json::array());
  EXPECT_EQ(cleared->at("kind"), "mine");
  auto urgent = run("update_task", {{"id", id}, {"priority", 1}, {"owner", nullptr}});
  ASSERT_TRUE(urgent) << urgent.error().message();
  EXPECT_EQ(urgent->at("priority"), 1);

  EXPECT_EQ(shell("SELECT description FROM agent_actions ORDER BY rowid"),
            "Changed a task's notes, due date, owner, person it is for, collection, labels and repeat\n"
            "Changed a task's priority\n");

  auto dropped = run("set_task_state", {{"id", id}, {"state", " dropped "}});
  ASSERT_TRUE(dropped) << dropped.error().message();
  EXPECT_EQ(dropped->at("task").at("state"), "dropped");
  EXPECT_EQ(dropped->at("repeated"), false);
  EXPECT_EQ(run("list_tasks", {{"view", " "}, {"state", "dropped"}})->at("tasks").size(), 1u);
  EXPECT_EQ(run("list_tasks", {{"state", "all"}, {"person", " "}})->at("tasks").size(), 2u);

  auto owed = run("person_commitments", {{"person", "Ada"}});
  ASSERT_TRUE(owed) << owed.error().message();
  EXPECT_EQ(owed->at("person_id"), ada);
  EXPECT_EQ(owed->at("owed_to_me"), json::array());

  EXPECT_EQ(run("complete_task", {{"id", "nope"}}).error(),
            ToolError(ToolError::Kind::NotFound, "No task has the id nope. Use list_tasks to find it."));
  EXPECT_EQ(run("create_task", {{"text", "x"}, {"owner", "Grace"}}).error(),
            ToolError(ToolError::Kind::Invalid,
                      "No person named Grace is in People. Leave owner out, or use list_people to find the right "
                      "person."));
  EXPECT_EQ(run("person_commitments", {{"person", "me"}}).error().kind(), ToolError::Kind::Invalid);
}

}  // namespace
}  // namespace qarn_mcp::tools::task_tools_test
