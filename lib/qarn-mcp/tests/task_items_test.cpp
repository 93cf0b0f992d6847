#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/store/tasks.hpp"
#include "temp_dir.hpp"

namespace qarn_mcp::store::task_items_test {
namespace {

using qarn_core::repo::Due;
using qarn_core::repo::FollowUpState;
using qarn_core::repo::Task;
using qarn_core::testing::kDayMs;
using qarn_core::testing::utc_ms;

class TaskItems : public ::testing::Test {
 protected:
  // 10:00 in Berlin.
  static inline const std::int64_t kNow = utc_ms(2026, 10, 27, 9);

  void SetUp() override {
    auto db = qarn_core::Db::open(dir_ / "corvane.db");
    ASSERT_TRUE(db);
    db_ = std::make_shared<qarn_core::Db>(std::move(*db));
    store_.emplace(db_, dir_.path());
  }

  std::vector<tasks::TaskItem> items(const std::vector<Task>& tasks) {
    auto converted = store_->task_items(tasks, kNow);
    EXPECT_TRUE(converted) << converted.error().message();
    return converted ? *converted : std::vector<tasks::TaskItem>{};
  }

  static Task task(std::optional<Due> due, FollowUpState state = FollowUpState::Open) {
    Task t;
    t.id = "T";
    t.text = "Write it up";
    t.due = due;
    t.state = state;
    return t;
  }

  qarn_core::testing::ScopedTz berlin_{"Europe/Berlin"};
  qarn_test::TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::optional<CoreStore> store_;
};

TEST_F(TaskItems, DuesInLocalTimeAndTheOverdueRule) {
  const std::int64_t today_noon = utc_ms(2026, 10, 27, 11);
  const struct {
    Task task;
    bool all_day;
    const char* local;
    bool overdue;
  } cases[] = {
      {task(Due{today_noon, true}), true, "2026-10-27", false},
      {task(Due{today_noon - kDayMs, true}), true, "2026-10-26", true},
      {task(Due{utc_ms(2026, 10, 26, 23, 0, 30), false}), true, "2026-10-27", false},
      {task(Due{utc_ms(2026, 10, 26, 23, 1), false}), false, "2026-10-27T00:01", true},
      {task(Due{kNow - 60'000, false}), false, "2026-10-27T09:59", true},
      {task(Due{kNow - 60'000, false}, FollowUpState::Done), false, "2026-10-27T09:59", false},
      {task(Due{today_noon - kDayMs, true}, FollowUpState::Dropped), true, "2026-10-26", false},
  };
  for (const auto& c : cases) {
    auto item = items({c.task}).at(0);
    EXPECT_EQ(item.due_all_day, c.all_day) << c.local;
    EXPECT_EQ(item.due_local, c.local);
    EXPECT_EQ(item.overdue, c.overdue) << c.local;
  }
  auto undated = items({task(std::nullopt)}).at(0);
  EXPECT_EQ(undated.due, std::nullopt);
  EXPECT_EQ(undated.due_local, std::nullopt);
  EXPECT_FALSE(undated.due_all_day);
  EXPECT_FALSE(undated.overdue);
}

TEST_F(TaskItems, PeopleCollectionsAndMeetingsAreNamedOrLeftNull) {
  auto meeting = qarn_core::repo::MeetingRepo(*db_).create(
      {.title = "Retro", .started_at = utc_ms(2026, 10, 20, 8), .origin_device = "d", .collection_id = "col_work"});
  ASSERT_TRUE(meeting);
  auto ada = db_->with_tx(
      [](qarn_core::Conn& conn) { return qarn_core::repo::PeopleRepo::create_in(conn, {.name = "Ada"}, 1); });
  ASSERT_TRUE(ada);

  Task filed = task(std::nullopt);
  filed.meeting_id = meeting->id;
  filed.meeting_collection_id = "col_work";
  filed.for_person_id = ada->id;
  filed.owner_person_id = "01J00000000000000000000000";  // nobody
  filed.recurrence = qarn_core::repo::Recurrence::Weekly;
  filed.labels = {"q4", "deck"};
  filed.created_at = 0;
  Task orphan = task(std::nullopt);
  orphan.meeting_id = "gone";
  orphan.collection_id = "col_personal";
  orphan.meeting_collection_id = "col_work";

  auto converted = items({filed, orphan, filed});
  ASSERT_EQ(converted.size(), 3u);
  const auto& first = converted[0];
  EXPECT_EQ(first.collection_id, "col_work");
  EXPECT_EQ(first.collection, "Work");
  EXPECT_EQ(first.for_person, "Ada");
  EXPECT_EQ(first.owner, std::nullopt);
  EXPECT_EQ(first.owner_person_id, "01J00000000000000000000000");
  EXPECT_EQ(first.meeting_title, "Retro");
  EXPECT_EQ(first.meeting_started_at, "2026-10-20T08:00:00.000Z");
  EXPECT_EQ(first.repeats, "weekly");
  EXPECT_EQ(first.kind, "mine");
  EXPECT_EQ(first.created_at, "1970-01-01T00:00:00.000Z");
  const auto& second = converted[1];
  EXPECT_EQ(second.collection_id, "col_personal");
  EXPECT_EQ(second.collection, "Personal");
  EXPECT_EQ(second.meeting_id, "gone");
  EXPECT_EQ(second.meeting_title, std::nullopt);
  EXPECT_EQ(second.meeting_started_at, std::nullopt);

  const auto json = tasks::serialize(first);
  EXPECT_EQ(json.size(), 27u);
  EXPECT_EQ(json.at("for"), "Ada");
  EXPECT_TRUE(json.at("notes").is_null());
  EXPECT_EQ(json.at("labels"), nlohmann::json({"q4", "deck"}));
  EXPECT_TRUE(items({}).empty());
}

TEST_F(TaskItems, ListsAndOutcomesWriteEveryKey) {
  auto item = items({task(std::nullopt)}).at(0);
  const auto list = tasks::serialize(tasks::TaskList{"2026-10-27", {item}});
  EXPECT_EQ(list.at("today"), "2026-10-27");
  EXPECT_EQ(list.at("tasks").size(), 1u);
  const auto outcome = tasks::serialize(tasks::TaskOutcome{item, false, std::nullopt, std::nullopt});
  EXPECT_EQ(outcome.size(), 4u);
  EXPECT_TRUE(outcome.at("next_due_local").is_null());
  const auto owed = tasks::serialize(tasks::PersonCommitments{"P", "Ada", {}, {item}});
  EXPECT_EQ(owed.at("owed_to_me"), nlohmann::json::array());
  EXPECT_EQ(owed.at("mine_to_them").size(), 1u);
}

}  // namespace
}  // namespace qarn_mcp::store::task_items_test
