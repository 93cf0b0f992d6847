// The task commands through cmd-harness in Berlin time: the task view, due
// dates as the page types them, completing repeating tasks, state changes,
// the patch's left-out and null keys, reordering, deleting, the list filter,
// the sentences of refused values and the meetings each change announces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "task_library.hpp"

namespace corvane::commands::task_commands_test {
namespace {

using corvane::testing::berlin_ms;
using corvane::testing::spaced_lower;
using corvane::testing::task_ulid;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::string_view kNotUnderstood = "That request could not be understood.";
constexpr std::string_view kTaskGone = "That task no longer exists.";
constexpr std::string_view kNobody = "That person or collection no longer exists.";

const std::string kT1 = task_ulid(1);
const std::string kT2 = task_ulid(2);
const std::string kT3 = task_ulid(3);
const std::string kT4 = task_ulid(4);
const std::string kT5 = task_ulid(5);
const std::string kNoTask = task_ulid(99);
const std::string kM1 = task_ulid(901);
const std::string kM2 = task_ulid(902);

std::string with_id(const std::string& id, std::string_view rest = "") {
  return std::string(R"({"id":")") + id + "\"" + std::string(rest) + "}";
}

std::string input(const json& record) { return json({{"input", record}}).dump(); }

std::string patch(const std::string& id, const json& change) { return json({{"id", id}, {"patch", change}}).dump(); }

class TaskCommands : public corvane::testing::TaskLibrary {
 protected:
  // The views of `list_tasks` by id.
  std::map<std::string, json> listed(std::string_view args = "{}") {
    std::map<std::string, json> out;
    for (const auto& view : answered("list_tasks", args)) out[view["id"]] = view;
    return out;
  }
  std::vector<std::string> listed_ids(const json& query) {
    std::vector<std::string> ids;
    for (const auto& view : answered("list_tasks", json({{"query", query}}).dump())) ids.push_back(view["id"]);
    return ids;
  }
  std::int64_t task_count() { return number("SELECT COUNT(*) FROM follow_ups"); }
};

TEST_F(TaskCommands, TheViewHasItsTwentyFourKeysAndNamesPeopleAndMeetings) {
  person("p-me", "Me", /*is_owner=*/true);
  person("p-ann", "Ann");
  meeting(kM1, "'Plan'", 1000, "'col_work'");
  meeting(kM2, "NULL", 2000);
  row(kT1,
      ", meeting_id, notes, owner_person_id, for_person_id, due_at, due_all_day, source_ms, priority, labels, "
      "recurrence, sort_order, external_ref, created_by, created_at",
      ", '" + kM1 + "', 'n', 'p-me', 'p-ann', 1793098800000, 1, 5, 2, '[\"a\",\"B\"]', 'weekly', 1.5, 'x', "
      "'agent', 10");
  row(kT2, ", meeting_id, owner_person_id, created_at", ", '" + kM2 + "', 'p-ann', 20");
  row(kT3, ", meeting_id, owner_person_id, created_at", ", '" + task_ulid(903) + "', 'p-gone', 30");
  row(kT4, ", collection_id, for_person_id, created_at", ", 'col_personal', 'p-me', 40");

  auto views = listed();
  EXPECT_EQ(views[kT1], json::parse(R"({"id":")" + kT1 + R"(","meetingId":")" + kM1 + R"(","meetingTitle":"Plan",)"
                                    R"("meetingStartedAt":1000,"text":"t-)" + kT1 + R"(","notes":"n","ownerId":"p-me",)"
                                    R"("ownerName":"You","forId":"p-ann","forName":"Ann","dueAt":1793098800000,)"
                                    R"("dueAllDay":true,"sourceMs":5,"state":"open","priority":2,)"
                                    R"("collectionId":"col_work","labels":["a","B"],"recurrence":"weekly",)"
                                    R"("completedAt":null,"sortOrder":1.5,"kind":"mine","externalRef":"x",)"
                                    R"("createdBy":"agent","createdAt":10})"));
  const nlohmann::ordered_json first = ordered_value()[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "meetingId", "meetingTitle", "meetingStartedAt", "text", "notes", "ownerId",
                                "ownerName", "forId", "forName", "dueAt", "dueAllDay", "sourceMs", "state", "priority",
                                "collectionId", "labels", "recurrence", "completedAt", "sortOrder", "kind",
                                "externalRef", "createdBy", "createdAt"));

  // Another person's task waits on them; a meeting without a title still
  // shows its start.
  EXPECT_EQ(views[kT2]["ownerName"], "Ann");
  EXPECT_EQ(views[kT2]["kind"], "waiting");
  EXPECT_EQ(views[kT2]["meetingTitle"], nullptr);
  EXPECT_EQ(views[kT2]["meetingStartedAt"], 2000);
  // An owner id of nobody is the user's own task; a meeting that is gone
  // keeps its id and shows nothing of it.
  EXPECT_EQ(views[kT3]["ownerId"], "p-gone");
  EXPECT_EQ(views[kT3]["ownerName"], nullptr);
  EXPECT_EQ(views[kT3]["kind"], "mine");
  EXPECT_EQ(views[kT3]["meetingId"], task_ulid(903));
  EXPECT_EQ(views[kT3]["meetingStartedAt"], nullptr);
  EXPECT_EQ(views[kT4]["forName"], "You");
  EXPECT_EQ(views[kT4]["collectionId"], "col_personal");
  EXPECT_EQ(views[kT4]["dueAt"], nullptr);
  EXPECT_EQ(views[kT4]["dueAllDay"], false);
  EXPECT_EQ(views[kT4]["labels"], json::array());
  EXPECT_THAT(updated(), IsEmpty());
}

TEST_F(TaskCommands, DueDatesAreReadInLocalTime) {
  struct Case {
    json due;
    std::int64_t at;
    bool all_day;
  };
  const std::vector<Case> cases = {
      {{{"date", "2026-10-27"}}, berlin_ms(2026, 10, 27, 12, 0, 1), true},
      {{{"date", "2026-10-27"}, {"time", nullptr}}, berlin_ms(2026, 10, 27, 12, 0, 1), true},
      {{{"date", " 2026-10-27 "}, {"time", "  "}}, berlin_ms(2026, 10, 27, 12, 0, 1), true},
      {{{"date", "2026-10-27"}, {"time", " 09:30 "}}, berlin_ms(2026, 10, 27, 9, 30, 1), false},
      {{{"date", "2026-07-01"}, {"time", "09:30"}}, berlin_ms(2026, 7, 1, 9, 30, 2), false},
      // The clocks skip 02:00 to 03:00 that night.
      {{{"date", "2026-03-29"}, {"time", "02:30"}}, berlin_ms(2026, 3, 29, 3, 30, 2), false},
  };
  for (const auto& c : cases) {
    auto view = answered("create_task", input({{"text", "a"}, {"due", c.due}}));
    EXPECT_EQ(view["dueAt"], c.at) << c.due;
    EXPECT_EQ(view["dueAllDay"], c.all_day) << c.due;
  }
  sql("DELETE FROM follow_ups");
  for (const json& due : {json{{"date", "27.10.2026"}}, json{{"date", "2026-02-30"}},
                          json{{"date", "2026-10-27"}, {"time", "25:00"}},
                          json{{"date", "2026-10-27"}, {"time", "09:30:00"}}}) {
    EXPECT_EQ(refused("create_task", input({{"text", "a"}, {"due", due}})), kNotUnderstood) << due;
  }
  EXPECT_EQ(task_count(), 0);
}

TEST_F(TaskCommands, CompletingARepeatingTaskMovesItOnAndKeepsItOpen) {
  meeting(kM1, "'Plan'", 1000);
  const std::int64_t now_ms = berlin_ms(2026, 3, 10, 15, 0, 1);
  now(now_ms);
  row(kT1, ", meeting_id, recurrence, due_at, sort_order",
      ", '" + kM1 + "', 'daily', " + std::to_string(berlin_ms(2026, 3, 9, 9, 30, 1)) + ", 3");
  auto daily = answered("complete_task", with_id(kT1));
  EXPECT_EQ(daily["state"], "open");
  EXPECT_EQ(daily["dueAt"], berlin_ms(2026, 3, 11, 9, 30, 1));
  EXPECT_EQ(daily["dueAllDay"], false);
  EXPECT_EQ(daily["completedAt"], now_ms);
  EXPECT_EQ(daily["sortOrder"], nullptr);
  EXPECT_THAT(updated(), ElementsAre(kM1));

  // Without a due date it is due a week from today, all day.
  row(kT2, ", recurrence", ", 'weekly'");
  auto weekly = answered("complete_task", with_id(kT2));
  EXPECT_EQ(weekly["state"], "open");
  EXPECT_EQ(weekly["dueAt"], berlin_ms(2026, 3, 17, 12, 0, 1));
  EXPECT_EQ(weekly["dueAllDay"], true);
  EXPECT_THAT(updated(), IsEmpty());

  // Day 31 is held to the end of a shorter month.
  now(berlin_ms(2026, 2, 5, 10, 0, 1));
  row(kT3, ", recurrence, repeat_day, due_at, due_all_day",
      ", 'monthly', 31, " + std::to_string(berlin_ms(2026, 1, 31, 12, 0, 1)) + ", 1");
  auto monthly = answered("complete_task", with_id(kT3));
  EXPECT_EQ(monthly["state"], "open");
  EXPECT_EQ(monthly["dueAt"], berlin_ms(2026, 2, 28, 12, 0, 1));
}

TEST_F(TaskCommands, CompletingAnyOtherTaskClosesIt) {
  const std::int64_t now_ms = berlin_ms(2026, 3, 10, 15, 0, 1);
  now(now_ms);
  row(kT1);
  row(kT2, ", state, completed_at", ", 'dropped', 5");
  for (const auto& id : {kT1, kT2}) {
    auto view = answered("complete_task", with_id(id));
    EXPECT_EQ(view["state"], "done") << id;
    EXPECT_EQ(view["completedAt"], now_ms) << id;
  }
  EXPECT_EQ(refused("complete_task", with_id(kNoTask)), kTaskGone);
  EXPECT_EQ(refused("complete_task", with_id("not-a-task")), kNotUnderstood);
  EXPECT_THAT(updated(), IsEmpty());
}

TEST_F(TaskCommands, SetStateTakesTheThreeWordsExactly) {
  meeting(kM1, "'Plan'", 1000);
  const std::int64_t now_ms = berlin_ms(2026, 3, 10, 15, 0, 1);
  now(now_ms);
  const std::string yesterday = std::to_string(berlin_ms(2026, 3, 9, 9, 30, 1));
  row(kT1, ", meeting_id, recurrence, due_at", ", '" + kM1 + "', 'daily', " + yesterday);
  for (const char* word : {"Done", " done", "closed", ""}) {
    EXPECT_EQ(refused("set_task_state", with_id(kT1, std::string(R"(,"state":")") + word + "\"")), kNotUnderstood)
        << word;
    EXPECT_THAT(updated(), IsEmpty());
  }
  EXPECT_EQ(column(kT1, "due_at"), yesterday);

  // "done" completes: the repeating task moves on.
  auto done = answered("set_task_state", with_id(kT1, R"(,"state":"done")"));
  EXPECT_EQ(done["state"], "open");
  EXPECT_EQ(done["dueAt"], berlin_ms(2026, 3, 11, 9, 30, 1));
  EXPECT_THAT(updated(), ElementsAre(kM1));

  auto dropped = answered("set_task_state", with_id(kT1, R"(,"state":"dropped")"));
  EXPECT_EQ(dropped["state"], "dropped");
  EXPECT_EQ(dropped["completedAt"], now_ms);
  auto reopened = answered("set_task_state", with_id(kT1, R"(,"state":"open")"));
  EXPECT_EQ(reopened["state"], "open");
  EXPECT_EQ(reopened["completedAt"], nullptr);

  EXPECT_EQ(refused("set_task_state", with_id(kNoTask, R"(,"state":"open")")), kTaskGone);
  EXPECT_THAT(updated(), IsEmpty());
}

TEST_F(TaskCommands, CreateFillsTheDefaultsAndResolvesPeople) {
  meeting(kM1, "'Plan'", 1000);
  auto plain = answered("create_task", input({{"text", "  Send deck "}, {"owner", "me"}, {"collectionId", " "}}));
  EXPECT_EQ(plain["text"], "Send deck");
  EXPECT_EQ(plain["priority"], 4);
  EXPECT_EQ(plain["state"], "open");
  EXPECT_EQ(plain["createdBy"], "user");
  EXPECT_EQ(plain["ownerId"], nullptr) << "no own person row yet";
  EXPECT_EQ(plain["collectionId"], nullptr);
  EXPECT_THAT(updated(), IsEmpty());

  person("p-me", "Me", /*is_owner=*/true);
  auto mine = answered("create_task", input({{"text", "b"},
                                              {"owner", "  "},
                                              {"forPerson", " me "},
                                              {"meetingId", spaced_lower(kM1)},
                                              {"labels", {"#Q4", "q4"}},
                                              {"recurrence", "daily"},
                                              {"sourceMs", 1200},
                                              {"priority", 1}}));
  EXPECT_EQ(mine["ownerId"], nullptr);
  EXPECT_EQ(mine["forId"], "p-me");
  EXPECT_EQ(mine["forName"], "You");
  EXPECT_EQ(mine["meetingId"], kM1);
  EXPECT_EQ(mine["meetingTitle"], "Plan");
  EXPECT_EQ(mine["labels"], json({"Q4"}));
  EXPECT_EQ(mine["recurrence"], "daily");
  EXPECT_EQ(mine["sourceMs"], 1200);
  EXPECT_EQ(mine["priority"], 1);
  EXPECT_THAT(updated(), ElementsAre(kM1));
}

TEST_F(TaskCommands, CreateRefusesWithTheRepositorySentences) {
  struct Case {
    json record;
    std::string_view sentence;
  };
  const std::vector<Case> cases = {
      {{{"text", "   "}}, "A task needs text."},
      {json::object(), "A task needs text."},
      {{{"text", std::string(2001, 'x')}}, "A task can be at most 2000 characters."},
      {{{"text", "a"}, {"notes", std::string(20001, 'x')}}, "Notes can be at most 20000 characters."},
      {{{"text", "a"}, {"priority", 5}}, "Priority is 1 to 4."},
      {{{"text", "a"}, {"priority", 0}}, "Priority is 1 to 4."},
      {{{"text", "a"}, {"labels", {"a\tb"}}}, "A label holds a control character."},
      {{{"text", "a"}, {"collectionId", "col_nope"}}, kNobody},
      {{{"text", "a"}, {"owner", "p-nobody"}}, kNobody},
      {{{"text", "a"}, {"forPerson", "Me"}}, kNobody},
      {{{"text", "a"}, {"recurrence", "Daily"}}, kNotUnderstood},
      {{{"text", "a"}, {"meetingId", kM1}, {"recurrence", "yearly"}}, kNotUnderstood},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused("create_task", input(c.record)), c.sentence) << c.record;
    EXPECT_THAT(updated(), IsEmpty());
  }
  // Wrong JSON types never reach the command.
  for (const json& record : {json{{"text", "a"}, {"priority", "4"}}, json{{"text", "a"}, {"priority", 256}},
                             json{{"text", "a"}, {"priority", 2.5}}, json{{"text", nullptr}},
                             json{{"text", "a"}, {"labels", nullptr}}, json{{"text", "a"}, {"due", {{"time", "09:00"}}}}}) {
    EXPECT_THAT(refused("create_task", input(record)), HasSubstr("`input`")) << record;
  }
  EXPECT_THAT(refused("create_task", "{}"), HasSubstr("`input`"));
  EXPECT_EQ(task_count(), 0);
}

TEST_F(TaskCommands, APatchTellsLeftOutKeysFromNullOnes) {
  person("p-me", "Me", /*is_owner=*/true);
  person("p-ann", "Ann");
  meeting(kM1, "'Plan'", 1000);
  row(kT1,
      ", meeting_id, notes, owner_person_id, for_person_id, due_at, priority, collection_id, labels, recurrence",
      ", '" + kM1 + "', 'n', 'p-ann', 'p-ann', 5000, 2, 'col_work', '[\"a\"]', 'daily'");
  const json before = listed()[kT1];

  for (const json& change : {json::object(), json{{"text", nullptr}, {"priority", nullptr}, {"labels", nullptr}}}) {
    EXPECT_EQ(answered("update_task", patch(kT1, change)), before) << change;
    EXPECT_THAT(updated(), ElementsAre(kM1));
  }

  auto cleared = answered("update_task", patch(kT1, {{"notes", nullptr},
                                                      {"due", nullptr},
                                                      {"owner", nullptr},
                                                      {"forPerson", "  "},
                                                      {"collectionId", " "},
                                                      {"recurrence", nullptr}}));
  for (const char* key : {"notes", "dueAt", "ownerId", "forId", "collectionId", "recurrence"})
    EXPECT_EQ(cleared[key], nullptr) << key;
  EXPECT_EQ(cleared["dueAllDay"], false);
  EXPECT_EQ(cleared["text"], before["text"]);
  EXPECT_EQ(cleared["labels"], json({"a"}));

  auto set = answered("update_task", patch(kT1, {{"text", " new "},
                                                  {"notes", "more"},
                                                  {"due", {{"date", "2026-10-27"}}},
                                                  {"priority", 3},
                                                  {"owner", "me"},
                                                  {"collectionId", "col_personal"},
                                                  {"labels", json::array()},
                                                  {"recurrence", "weekdays"}}));
  EXPECT_EQ(set["text"], "new");
  EXPECT_EQ(set["notes"], "more");
  EXPECT_EQ(set["dueAt"], berlin_ms(2026, 10, 27, 12, 0, 1));
  EXPECT_EQ(set["dueAllDay"], true);
  EXPECT_EQ(set["priority"], 3);
  EXPECT_EQ(set["ownerName"], "You");
  EXPECT_EQ(set["collectionId"], "col_personal");
  EXPECT_EQ(set["labels"], json::array());
  EXPECT_EQ(set["recurrence"], "weekdays");

  EXPECT_EQ(refused("update_task", patch(kT1, {{"recurrence", "Weekly"}})), kNotUnderstood);
  EXPECT_EQ(refused("update_task", patch(kT1, {{"due", {{"date", "27.10.2026"}}}})), kNotUnderstood);
  EXPECT_EQ(refused("update_task", patch(kT1, {{"owner", "p-nobody"}})), kNobody);
  EXPECT_EQ(refused("update_task", patch(kT1, {{"priority", 9}})), "Priority is 1 to 4.");
  EXPECT_EQ(refused("update_task", patch("nope", {{"text", "x"}})), kNotUnderstood);
  EXPECT_EQ(refused("update_task", patch(kNoTask, {{"text", "x"}})), kTaskGone);
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(listed()[kT1], set);
}

// The name an imported note gave shows as the owner only until an owner is
// chosen or cleared in the editor; clearing a person chosen since must not
// bring the name back, also where the name outlived a person made owner
// elsewhere (hidden while the person owns the task).
TEST_F(TaskCommands, AnOwnerChosenInTheEditorTakesThePlaceOfAnImportedNameForGood) {
  person("p-ann", "Ann");
  struct Case {
    bool owned_at_start;       // Ann already owns the task beside the name
    std::vector<json> owners;  // the editor's owner patches, one after another
    json shown;                // the task's owner afterwards
  };
  const std::vector<Case> cases = {
      {false, {}, "Bob"},
      {false, {"p-ann"}, "Ann"},
      {false, {"p-ann", nullptr}, nullptr},
      {false, {nullptr}, nullptr},
      {true, {}, "Ann"},
      {true, {nullptr}, nullptr},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = task_ulid(100 + static_cast<int>(i));
    if (cases[i].owned_at_start) row(id, ", owner_person_id", ", 'p-ann'");
    else row(id);
    sql("INSERT INTO follow_up_owner_names (follow_up_id, name) VALUES ('" + id + "', 'Bob')");
    for (const json& owner : cases[i].owners) answered("update_task", patch(id, {{"owner", owner}}));
    EXPECT_EQ(listed()[id]["ownerName"], cases[i].shown) << "case " << i;
  }
}

TEST_F(TaskCommands, ReorderGivesPositionsInTheOrderSentAndChecksEveryIdFirst) {
  for (const auto& id : {kT1, kT2, kT3}) row(id);
  EXPECT_EQ(answered("reorder_tasks", json({{"ids", {kT3, kT1, kT2}}}).dump()), 3);
  EXPECT_EQ(column(kT3, "sort_order"), "0.0");
  EXPECT_EQ(column(kT1, "sort_order"), "1.0");
  EXPECT_EQ(column(kT2, "sort_order"), "2.0");

  EXPECT_EQ(answered("reorder_tasks", json({{"ids", {kT1, kNoTask, kT2}}}).dump()), 2);
  EXPECT_EQ(answered("reorder_tasks", R"({"ids":[]})"), 0);

  EXPECT_EQ(refused("reorder_tasks", json({{"ids", {kT3, "bad", kT2}}}).dump()), kNotUnderstood);
  EXPECT_EQ(column(kT3, "sort_order"), "0.0") << "nothing moved";
  EXPECT_EQ(column(kT2, "sort_order"), "2.0");
  EXPECT_THAT(updated(), IsEmpty());
}

TEST_F(TaskCommands, DeleteAnnouncesTheMeetingOfATaskThatWent) {
  meeting(kM1, "'Plan'", 1000);
  row(kT1, ", meeting_id", ", '" + kM1 + "'");
  row(kT2);
  EXPECT_EQ(answered("delete_task", with_id(kT1)), nullptr);
  EXPECT_THAT(updated(), ElementsAre(kM1));
  EXPECT_EQ(answered("delete_task", with_id(kT2)), nullptr);
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(answered("delete_task", with_id(kNoTask)), nullptr);
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(refused("delete_task", with_id("x")), kNotUnderstood);
  EXPECT_EQ(task_count(), 0);
}

TEST_F(TaskCommands, ListAppliesThePagesFilter) {
  person("p-ann", "Ann");
  meeting(kM1, "'Plan'", 1000);
  row(kT1, ", meeting_id, labels, created_at", ", '" + kM1 + "', '[\"Q4\"]', 1");
  row(kT2, ", owner_person_id, created_at", ", 'p-ann', 2");
  row(kT3, ", state, completed_at, created_at", ", 'done', 5, 3");

  const std::vector<std::string> all = {kT1, kT2, kT3};
  EXPECT_EQ(listed_ids(json::object()), all);
  EXPECT_EQ(listed_ids({{"states", json::array()}}), all);
  std::vector<std::string> unfiltered;
  for (const auto& view : answered("list_tasks", "{}")) unfiltered.push_back(view["id"]);
  EXPECT_EQ(unfiltered, all);

  EXPECT_THAT(listed_ids({{"states", {"done", "dropped"}}}), ElementsAre(kT3));
  EXPECT_THAT(listed_ids({{"kind", "waiting"}}), ElementsAre(kT2));
  EXPECT_THAT(listed_ids({{"label", " #q4"}}), ElementsAre(kT1));
  EXPECT_THAT(listed_ids({{"meetingId", spaced_lower(kM1)}}), ElementsAre(kT1));
  EXPECT_THAT(listed_ids({{"limit", 0}}), IsEmpty());
  EXPECT_THAT(listed_ids({{"undated", true}, {"limit", 1}}), ElementsAre(kT1));

  for (const json& query : {json{{"states", {"open", "Open"}}}, json{{"kind", "Mine"}}}) {
    EXPECT_EQ(refused("list_tasks", json({{"query", query}}).dump()), kNotUnderstood) << query;
  }
  for (const json& query : {json{{"states", nullptr}}, json{{"limit", 1.5}}, json{{"limit", -1}}}) {
    EXPECT_THAT(refused("list_tasks", json({{"query", query}}).dump()), HasSubstr("`query`")) << query;
  }
}

}  // namespace
}  // namespace corvane::commands::task_commands_test
