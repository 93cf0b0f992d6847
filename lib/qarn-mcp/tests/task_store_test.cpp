#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/store/task_changes.hpp"
#include "qarn_core/text/text.hpp"
#include "agent_library.hpp"
#include "temp_dir.hpp"

namespace qarn_mcp::store::task_store_test {
namespace {

using qarn_core::repo::NewTask;
using qarn_core::testing::kDayMs;
using qarn_core::testing::utc_ms;
using testing::failure;
using tasks::Due;
using tasks::FollowUpState;
using tasks::Recurrence;
using tasks::TaskChange;
using tasks::TaskFilter;
using tasks::TaskInput;
using tasks::TaskView;

// A library in Berlin time (UTC+1) at 10:00 local on 12 November 2026.
class TaskStore : public testing::AgentLibrary {
 protected:
  static inline const std::int64_t kNow = utc_ms(2026, 11, 12, 9);
  // Local noon of 12 November, as a date alone is stored.
  static inline const std::int64_t kTodayNoon = utc_ms(2026, 11, 12, 11);

  void SetUp() override {
    AgentLibrary::SetUp();
    if (HasFatalFailure()) return;
    store_.emplace(CoreStore(db_, dir_.path()).with_clock(clock_));
  }

  std::string meeting_in(std::optional<std::string> collection_id) {
    return meeting("Planning", utc_ms(2026, 11, 10), std::move(collection_id));
  }

  // Listed in the order made.
  std::string collection(const std::string& name, std::optional<std::string> parent_id = std::nullopt) {
    return AgentLibrary::collection(name, std::move(parent_id), ++collections_made_);
  }

  std::string task(NewTask fields) {
    auto made = qarn_core::repo::TaskRepo(*db_).create(fields);
    EXPECT_TRUE(made) << made.error().message();
    return made ? made->id : "";
  }

  // A closed task, closed at `closed_at`.
  std::string closed(const std::string& text, const std::string& state, std::int64_t closed_at) {
    std::string id = task({.text = text});
    exec("UPDATE follow_ups SET state = ?2, completed_at = ?3 WHERE id = ?1", {id, state, closed_at});
    return id;
  }

  // Every receipt as "description|ref|created_by", oldest first.
  std::vector<std::string> receipts() {
    auto rows = db_->with_conn([](qarn_core::Conn& conn) {
      return conn.query_all("SELECT description || '|' || ref || '|' || created_by FROM agent_actions ORDER BY rowid",
                            {}, [](const qarn_core::Row& r) { return r.text(0); });
    });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  }

  std::vector<std::string> texts(const TaskFilter& filter) {
    auto listed = store().list_tasks(filter);
    EXPECT_TRUE(listed) << listed.error().message();
    std::vector<std::string> out;
    if (listed)
      for (const auto& item : listed->tasks) out.push_back(item.text);
    return out;
  }

  qarn_core::testing::ScopedTz berlin_{"Europe/Berlin"};
  std::shared_ptr<qarn_core::ManualClock> clock_ = std::make_shared<qarn_core::ManualClock>(kNow);
  int collections_made_ = 0;
};

TEST_F(TaskStore, ViewsPickTheirOwnTasksAroundLocalMidnight) {
  person("Kim", true);
  const std::string ada = person("Ada");
  const std::int64_t midnight = utc_ms(2026, 11, 12, 23);  // 00:00 on the 13th in Berlin
  task({.text = "overdue", .due = Due{kTodayNoon - 2 * kDayMs, true}});
  task({.text = "tonight", .due = Due{midnight - 60'000, false}});
  task({.text = "at midnight", .due = Due{midnight, false}});
  task({.text = "undated"});
  task({.text = "Ada's", .owner_person_id = ada, .due = Due{kTodayNoon, true}});
  closed("dropped early", "dropped", kNow - 2 * kDayMs);
  closed("done late", "done", kNow - kDayMs);

  using Names = std::vector<std::string>;
  EXPECT_EQ(texts({.view = TaskView::Today}), (Names{"overdue", "tonight"}));
  EXPECT_EQ(texts({.view = TaskView::Upcoming}), (Names{"at midnight"}));
  EXPECT_EQ(texts({.view = TaskView::Inbox}), (Names{"undated"}));
  EXPECT_EQ(texts({.view = TaskView::Waiting}), (Names{"Ada's"}));
  EXPECT_EQ(texts({.view = TaskView::Done}), (Names{"done late", "dropped early"}));
  EXPECT_EQ(texts({.states = {}}).size(), 7u);
  EXPECT_EQ(texts({.states = {FollowUpState::Dropped}}), (Names{"dropped early"}));
  EXPECT_EQ(texts({.person = "ada"}), (Names{"Ada's"}));
  EXPECT_EQ(texts({.states = {}, .limit = 2}), (Names{"overdue", "Ada's"}));

  auto listed = store().list_tasks({.view = TaskView::Today});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->today, "2026-11-12");
  EXPECT_TRUE(listed->tasks[0].overdue);
  EXPECT_EQ(listed->tasks[0].due_local, "2026-11-10");

  auto unknown = store().list_tasks({.meeting_id = "01JB0000000000000000000009"});
  EXPECT_EQ(failure(unknown), "No meeting has the id 01JB0000000000000000000009. Use list_meetings or search_meetings "
                              "to find it.");
  auto nobody = store().list_tasks({.person = "Grace"});
  EXPECT_EQ(nobody.error().kind(), StoreError::Kind::NotFound);
}

TEST_F(TaskStore, ACollectionTakesInItsChildrenAndTheMeetingsCollection) {
  const std::string work = collection("Clients");
  const std::string sales = collection("Sales", work);
  const std::string home = collection("Home");
  const std::string filed_in_work = meeting_in(work);
  task({.text = "own child", .due = Due{kTodayNoon, true}, .collection_id = sales});
  task({.text = "meeting's", .meeting_id = filed_in_work});
  task({.text = "own elsewhere", .meeting_id = filed_in_work, .collection_id = home});
  task({.text = "neither"});

  using Names = std::vector<std::string>;
  EXPECT_EQ(texts({.collection = "clients"}), (Names{"own child", "meeting's"}));
  EXPECT_EQ(texts({.collection = "Clients", .limit = 1}), (Names{"own child"}));
  EXPECT_EQ(texts({.collection = sales}), (Names{"own child"}));
  auto of_meeting = texts({.meeting_id = " " + qarn_core::ascii_lower(filed_in_work)});
  std::ranges::sort(of_meeting);
  EXPECT_EQ(of_meeting, (Names{"meeting's", "own elsewhere"}));
  EXPECT_EQ(store().list_tasks({.collection = "Garden"}).error().message(),
            "No collection is named Garden. Collections: Work, Personal, Clients, Sales, Home.");
}

TEST_F(TaskStore, CreatingMakesTheUsersOwnTaskWithoutAReceipt) {
  auto nobodys = store().create_task("claude", {.text = "Before the user is set up"});
  ASSERT_TRUE(nobodys) << nobodys.error().message();
  EXPECT_EQ(nobodys->owner_person_id, std::nullopt);
  EXPECT_EQ(failure(store().create_task("claude", {.text = "x", .owner = "me"})),
            "The user is not set up in People yet, so me names nobody. Use list_people to find the right person.");

  const std::string kim = person("Kim", true);
  person("Sam");
  person("sam");
  const std::string home = collection("Home");
  auto own = store().create_task("claude", {.text = "Buy milk", .collection = "HOME", .labels = {"errand"}});
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(own->owner_person_id, kim);
  EXPECT_EQ(own->owner, "Kim");
  EXPECT_EQ(own->kind, "mine");
  EXPECT_EQ(own->priority, 4);
  EXPECT_EQ(own->collection_id, home);
  EXPECT_EQ(own->created_by, "claude");
  EXPECT_EQ(receipts().size(), 0u);

  const struct {
    TaskInput input;
    StoreError::Kind kind;
    const char* sentence;
  } refusals[] = {
      {{.text = "x", .owner = "SAM"}, StoreError::Kind::Invalid,
       "More than one person is named SAM. Pass the person id from list_people instead."},
      {{.text = "x", .for_person = "Grace"}, StoreError::Kind::Invalid,
       "No person named Grace is in People. Leave for out, or use list_people to find the right person."},
      {{.text = "x", .collection = "Garden"}, StoreError::Kind::Invalid,
       "No collection is named Garden. Collections: Work, Personal, Home."},
      {{.text = "x", .meeting_id = "01JB0000000000000000000009"}, StoreError::Kind::NotFound,
       "No meeting has the id 01JB0000000000000000000009. Use list_meetings or search_meetings to find it."},
      {{.text = "x", .repeats = Recurrence::from_text("fortnightly")}, StoreError::Kind::Invalid, "Unknown repeat."},
      {{.text = "x", .priority = 0}, StoreError::Kind::Invalid, "Priority is 1 to 4."},
  };
  for (const auto& r : refusals) {
    auto made = store().create_task("claude", r.input);
    ASSERT_FALSE(made) << r.sentence;
    EXPECT_EQ(made.error().kind(), r.kind) << r.sentence;
    EXPECT_EQ(made.error().message(), r.sentence);
  }
}

TEST_F(TaskStore, UpdatesWriteOneReceiptNamingWhatChanged) {
  const std::string ada = person("Ada");
  const std::string id = task({.text = "Draft", .due = Due{kTodayNoon, true}, .labels = {"old"}});

  auto changed = store().update_task("claude", {.id = qarn_core::ascii_lower(id),
                                                .text = "Draft the plan",
                                                .labels = std::vector<std::string>{"errand"}});
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(changed->labels, std::vector<std::string>{"errand"});

  // The same instant without all-day keeps a stored all-day due: no change.
  auto same = store().update_task("claude", {.id = id, .due = Due{kTodayNoon, false}, .priority = 4});
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_TRUE(same->due_all_day);

  ASSERT_TRUE(store().update_task("claude", {.id = id, .due = Due{kNow, false}}));
  ASSERT_TRUE(store().update_task("claude", {.id = id, .due = Due{kNow, true}}));
  auto many = store().update_task(
      "claude", {.id = id, .notes = std::optional<std::string>("Page two"), .owner = std::optional(ada),
                 .repeats = std::optional(Recurrence(Recurrence::Weekly))});
  ASSERT_TRUE(many) << many.error().message();
  EXPECT_EQ(many->kind, "waiting");
  auto cleared = store().update_task("claude", {.id = id, .owner = std::optional<std::string>()});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->owner_person_id, std::nullopt);

  const std::string ref = "|follow_up:" + id + "|claude";
  EXPECT_EQ(receipts(), (std::vector<std::string>{"Changed a task's text and labels" + ref,
                                                  "Changed a task's due date" + ref,
                                                  "Changed a task's due date" + ref,
                                                  "Changed a task's notes, owner and repeat" + ref,
                                                  "Changed a task's owner" + ref}));

  EXPECT_EQ(failure(store().update_task("claude", {.id = " nope ", .text = "x"})),
            "No task has the id nope. Use list_tasks to find it.");
  EXPECT_EQ(failure(store().update_task("claude", {.id = id, .repeats = std::optional(Recurrence::from_text("odd"))})),
            "Unknown repeat.");
}

TEST_F(TaskStore, CompletingARepeatingTaskMovesItOnWithItsReceipt) {
  const std::string daily =
      task({.text = "Stand-up notes", .due = Due{kTodayNoon, true}, .recurrence = Recurrence::Daily});
  const std::string monthly = task({.text = "Invoice",
                                    .due = Due{utc_ms(2026, 11, 12, 14), false},  // 15:00 in Berlin
                                    .recurrence = Recurrence::Monthly});
  const std::string once = task({.text = "Once"});

  auto moved = store().complete_task("claude", daily);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_TRUE(moved->repeated);
  EXPECT_EQ(moved->task.state, "open");
  EXPECT_EQ(moved->next_due_local, "2026-11-13");
  EXPECT_EQ(moved->next_due, "2026-11-13T11:00:00.000Z");
  EXPECT_EQ(moved->task.due_local, "2026-11-13");

  auto timed = store().set_task_state("claude", monthly, FollowUpState::Done);
  ASSERT_TRUE(timed) << timed.error().message();
  EXPECT_EQ(timed->next_due_local, "2026-12-12T15:00");

  auto done = store().complete_task("claude", once);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->repeated);
  EXPECT_EQ(done->next_due, std::nullopt);
  EXPECT_EQ(done->task.state, "done");
  auto again = store().complete_task("claude", once);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->repeated);

  EXPECT_EQ(receipts(), (std::vector<std::string>{
                            "Completed a repeating task, next due 2026-11-13|follow_up:" + daily + "|claude",
                            "Completed a repeating task, next due 2026-12-12 15:00|follow_up:" + monthly + "|claude",
                            "Marked a task done|follow_up:" + once + "|claude"}));
  EXPECT_EQ(failure(store().complete_task("claude", "01JB0000000000000000000009")),
            "No task has the id 01JB0000000000000000000009. Use list_tasks to find it.");
}

TEST_F(TaskStore, StateChangesWriteNothingWhenTheStateStays) {
  const std::string id = task({.text = "Call the bank", .recurrence = Recurrence::Weekly});
  ASSERT_TRUE(store().set_task_state("claude", id, FollowUpState::Dropped));
  auto still = store().set_task_state("claude", id, FollowUpState::Dropped);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->task.state, "dropped");
  EXPECT_FALSE(still->repeated);

  // A dropped repeating task is made done, not moved on.
  auto done = store().complete_task("claude", id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->task.state, "done");
  EXPECT_FALSE(done->repeated);

  clock_->advance(60'000);
  auto reopened = store().set_task_state("claude", id, FollowUpState::Open);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->task.state, "open");
  EXPECT_EQ(reopened->task.completed_at, std::nullopt);

  const std::string ref = "|follow_up:" + id + "|claude";
  EXPECT_EQ(receipts(), (std::vector<std::string>{"Dropped a task" + ref, "Marked a task done" + ref,
                                                  "Reopened a task" + ref}));
  EXPECT_EQ(failure(store().set_task_state("claude", id, FollowUpState::from_text("later"))),
            "state must be open, done or dropped.");
}

TEST_F(TaskStore, CommitmentsAreWhatTheUserAndOnePersonOweEachOther) {
  EXPECT_EQ(failure(store().person_commitments("me")),
            "The user is not set up in People yet, so me names nobody. Use list_people to find the right person.");
  const std::string kim = person("Kim", true);
  const std::string ada = person("Ada");
  task({.text = "Ada sends the deck", .owner_person_id = ada});
  task({.text = "Review Ada's draft", .owner_person_id = kim, .for_person_id = ada});
  task({.text = "Unrelated"});

  auto owed = store().person_commitments(" ada ");
  ASSERT_TRUE(owed) << owed.error().message();
  EXPECT_EQ(owed->person_id, ada);
  EXPECT_EQ(owed->person, "Ada");
  ASSERT_EQ(owed->owed_to_me.size(), 1u);
  EXPECT_EQ(owed->owed_to_me[0].text, "Ada sends the deck");
  ASSERT_EQ(owed->mine_to_them.size(), 1u);
  EXPECT_EQ(owed->mine_to_them[0].for_person, "Ada");

  auto user = store().person_commitments("me");
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().kind(), StoreError::Kind::Invalid);
  EXPECT_EQ(user.error().message(),
            "That is the user. person_commitments shows what the user and someone else owe each other; use "
            "list_tasks for the user's own tasks.");
}

TEST(McpTaskChanges, RepositoryRefusalsBecomeSentences) {
  EXPECT_EQ(tasks::as_sentence(" priority is 1 to 4.. "), "Priority is 1 to 4.");
  EXPECT_EQ(tasks::as_sentence("élan vital"), "Élan vital.");
  EXPECT_EQ(tasks::as_sentence(" . "), std::nullopt);
  EXPECT_EQ(tasks::task_error(qarn_core::Error::invalid("..."), "T").message(), "The task could not be saved.");
  EXPECT_EQ(tasks::task_error(qarn_core::Error::not_found("task T"), " T ").message(),
            "No task has the id T. Use list_tasks to find it.");
  auto failed = tasks::task_error(qarn_core::Error::io_message("disk full"), "T");
  EXPECT_EQ(failed.kind(), StoreError::Kind::Failed);
  EXPECT_TRUE(failed.message().starts_with("The meeting store failed: ")) << failed.message();
}

}  // namespace
}  // namespace qarn_mcp::store::task_store_test
