// The follow-up commands through cmd-harness: the view and its owner rule,
// the list of one meeting, the open and recently closed list at a fixed
// now, and state changes with the meeting they announce.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "qarn_support/text.hpp"
#include "task_library.hpp"

namespace corvane::commands::follow_up_commands_test {
namespace {

using corvane::testing::berlin_ms;
using corvane::testing::task_ulid;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::string_view kNotUnderstood = "That request could not be understood.";
constexpr std::string_view kFollowUpGone = "That follow-up no longer exists.";
constexpr std::int64_t kWeekMs = 7LL * 24 * 60 * 60 * 1000;

const std::string kF1 = task_ulid(1);
const std::string kF2 = task_ulid(2);
const std::string kF3 = task_ulid(3);
const std::string kM1 = task_ulid(901);
const std::string kM2 = task_ulid(902);

std::string state_args(const std::string& id, std::string_view state) {
  return json({{"id", id}, {"state", state}}).dump();
}

class FollowUpCommands : public corvane::testing::TaskLibrary {
 protected:
  std::vector<std::string> listed_ids(std::string_view args = "{}") {
    std::vector<std::string> ids;
    for (const auto& view : answered("list_follow_ups", args)) ids.push_back(view["id"]);
    return ids;
  }
};

TEST_F(FollowUpCommands, TheViewHasItsTwelveKeysAndTheOwnerRule) {
  person("p-me", "Me", /*is_owner=*/true);
  meeting(kM1, "'Plan'", 1000);
  meeting(kM2, "NULL", 2000);
  row(kF1, ", meeting_id, owner_person_id, due_at, due_all_day, source_ms, external_ref, created_by, created_at",
      ", '" + kM1 + "', 'p-me', 100, 1, 5, 'x', 'agent', 1");
  row(kF2, ", meeting_id, due_at, created_at", ", '" + kM2 + "', 200, 2");
  row(kF3, ", owner_person_id, created_at", ", 'p-gone', 3");
  sql("INSERT INTO follow_up_owner_names (follow_up_id, name) VALUES ('" + kF2 + "', 'Bob'), ('" + kF3 +
      "', 'Carol')");

  auto views = answered("list_follow_ups", "{}");
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0], json::parse(R"({"id":")" + kF1 + R"(","meetingId":")" + kM1 +
                                  R"(","meetingTitle":"Plan","meetingStartedAt":1000,"text":"t-)" + kF1 +
                                  R"(","ownerName":"You","dueAt":100,"dueAllDay":true,"sourceMs":5,"state":"open",)"
                                  R"("externalRef":"x","createdBy":"agent"})"));
  const nlohmann::ordered_json first = ordered_value()[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "meetingId", "meetingTitle", "meetingStartedAt", "text", "ownerName", "dueAt",
                                "dueAllDay", "sourceMs", "state", "externalRef", "createdBy"));
  // Without an owner the name the import recorded; an owner who is gone is
  // nobody, whatever the import said.
  EXPECT_EQ(views[1]["ownerName"], "Bob");
  EXPECT_EQ(views[1]["dueAllDay"], false);
  EXPECT_EQ(views[1]["meetingTitle"], nullptr);
  EXPECT_EQ(views[1]["meetingStartedAt"], 2000);
  EXPECT_EQ(views[2]["ownerName"], nullptr);
  EXPECT_EQ(views[2]["meetingId"], nullptr);
  EXPECT_EQ(views[2]["dueAt"], nullptr);
}

TEST_F(FollowUpCommands, WithoutAMeetingTheHundredMostRecentlyClosedFollowTheOpenOnes) {
  const std::int64_t now_ms = berlin_ms(2026, 3, 10, 15, 0, 1);
  now(now_ms);
  row(kF1);
  // 150 closed today, two at each time; written in reverse so that the
  // table's own order is not the answer's.
  std::string script;
  for (int i = 149; i >= 0; --i)
    script += "INSERT INTO follow_ups (id, text, state, updated_at) VALUES ('" + task_ulid(100 + i) + "', 'x', '" +
              (i % 3 == 0 ? "dropped" : "done") + "', " + std::to_string(now_ms - 1000 * (i / 2)) + ");";
  sql(script);
  std::vector<std::string> expected = {kF1};
  for (int i = 0; i < 100; ++i) expected.push_back(task_ulid(100 + i));
  EXPECT_EQ(listed_ids(), expected);
  EXPECT_EQ(listed_ids(R"({"meetingId":null})"), expected);
}

TEST_F(FollowUpCommands, AClosedFollowUpStaysListedForSevenDaysToTheMillisecond) {
  const std::int64_t now_ms = berlin_ms(2026, 3, 10, 15, 0, 1);
  now(now_ms);
  row(kF1, ", state, updated_at", ", 'done', " + std::to_string(now_ms - kWeekMs));
  row(kF2, ", state, updated_at", ", 'dropped', " + std::to_string(now_ms - kWeekMs - 1));
  row(kF3, ", state, created_at", ", 'done', " + std::to_string(now_ms - 1));
  EXPECT_THAT(listed_ids(), ElementsAre(kF3, kF1));
}

TEST_F(FollowUpCommands, OneMeetingListsEveryStateByPositionInTheRecording) {
  meeting(kM1, "'Plan'", 1000);
  row(kF1, ", meeting_id, source_ms", ", '" + kM1 + "', 500");
  row(kF2, ", meeting_id, state", ", '" + kM1 + "', 'done'");
  row(kF3, ", meeting_id, state, source_ms", ", '" + kM1 + "', 'dropped', 100");
  // A state this build does not know, as a newer device may have written.
  sql("PRAGMA ignore_check_constraints = 1");
  row(task_ulid(4), ", meeting_id, state, source_ms", ", '" + kM1 + "', 'archived', 900");
  sql("PRAGMA ignore_check_constraints = 0");

  std::string lower = qarn_support::ascii_lower(kM1);
  const auto views = answered("list_follow_ups", json({{"meetingId", "  " + lower + " "}}).dump());
  std::vector<std::string> states;
  for (const auto& view : views) states.push_back(view["state"]);
  EXPECT_THAT(states, ElementsAre("done", "dropped", "open", "archived"));
  EXPECT_THAT(listed_ids(), ElementsAre(kF1)) << "an unknown state is neither open nor closed";

  EXPECT_THAT(listed_ids(json({{"meetingId", kM2}}).dump()), IsEmpty());
  EXPECT_EQ(refused("list_follow_ups", R"({"meetingId":"Plan"})"), kNotUnderstood);
  EXPECT_THAT(refused("list_follow_ups", R"({"meetingId":7})"), HasSubstr("`meetingId`"));
}

TEST_F(FollowUpCommands, MarkingDoneMovesARepeatingFollowUpOnAndAnnouncesItsMeeting) {
  meeting(kM1, "'Plan'", 1000);
  const std::int64_t now_ms = berlin_ms(2026, 3, 10, 15, 0, 1);
  now(now_ms);
  row(kF1, ", meeting_id, recurrence, due_at", ", '" + kM1 + "', 'weekly', " + std::to_string(berlin_ms(2026, 3, 9, 10, 0, 1)));
  row(kF2, ", meeting_id", ", '" + kM1 + "'");
  row(kF3);

  auto weekly = answered("set_follow_up_state", state_args(kF1, "done"));
  EXPECT_EQ(weekly["state"], "open");
  EXPECT_EQ(weekly["dueAt"], berlin_ms(2026, 3, 16, 10, 0, 1));
  EXPECT_THAT(updated(), ElementsAre(kM1));

  EXPECT_EQ(answered("set_follow_up_state", state_args(kF2, "done"))["state"], "done");
  EXPECT_THAT(updated(), ElementsAre(kM1));
  EXPECT_EQ(column(kF2, "completed_at"), std::to_string(now_ms));

  EXPECT_EQ(answered("set_follow_up_state", state_args(kF3, "dropped"))["state"], "dropped");
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(answered("set_follow_up_state", state_args(kF3, "open"))["state"], "open");
  EXPECT_EQ(column(kF3, "completed_at"), std::nullopt);
}

TEST_F(FollowUpCommands, ARefusedStateChangeWritesAndAnnouncesNothing) {
  meeting(kM1, "'Plan'", 1000);
  row(kF1, ", meeting_id, updated_at", ", '" + kM1 + "', 5");
  for (const char* word : {"Done", "done ", "closed"}) {
    EXPECT_EQ(refused("set_follow_up_state", state_args(kF1, word)), kNotUnderstood) << word;
    EXPECT_THAT(updated(), IsEmpty());
  }
  EXPECT_EQ(column(kF1, "updated_at"), "5");
  EXPECT_EQ(refused("set_follow_up_state", state_args(task_ulid(99), "done")), kFollowUpGone);
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(refused("set_follow_up_state", state_args("F1", "done")), kNotUnderstood);
  EXPECT_THAT(refused("set_follow_up_state", json({{"id", kF1}}).dump()), HasSubstr("`state`"));
}

}  // namespace
}  // namespace corvane::commands::follow_up_commands_test
