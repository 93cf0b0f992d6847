#include <gtest/gtest.h>

#include <algorithm>

#include "task_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::Library;

std::vector<std::string> texts(const std::vector<Task>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.text);
  return out;
}

// Inserts a row the way an agent or an older device writes it: only the
// follow-up columns.
std::string agent_row(Library& lib, const std::string& text, std::optional<std::string> owner = {}) {
  std::string id = new_id();
  lib.run(
      "INSERT INTO follow_ups (id, text, owner_person_id, state, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, 'open', 1, 1)",
      {id, text, owner});
  return id;
}

TEST(TaskQueries, AgentRowsReadAsPlainOpenTasksWithKindFromTheOwner) {
  Library lib;
  std::string other = lib.person();
  std::string me = lib.person(true);
  auto plain = agent_row(lib, "plain");
  auto waiting = agent_row(lib, "waiting", other);
  auto mine = agent_row(lib, "mine", me);
  auto ghost = agent_row(lib, "ghost", "01JNOPERSON000000000000000");

  auto t = lib.tasks.get(plain).value().value();
  EXPECT_EQ(t.state, FollowUpState::Open);
  EXPECT_FALSE(t.due);
  EXPECT_EQ(t.priority, 4);
  EXPECT_TRUE(t.labels.empty());
  EXPECT_FALSE(t.recurrence);
  EXPECT_EQ(t.kind, TaskKind::Mine);
  EXPECT_EQ(lib.tasks.get(waiting).value()->kind, TaskKind::Waiting);
  EXPECT_EQ(lib.tasks.get(mine).value()->kind, TaskKind::Mine);
  EXPECT_EQ(lib.tasks.get(ghost).value()->kind, TaskKind::Mine);  // owner with no people row
  EXPECT_FALSE(lib.tasks.get("01JNOSUCHTASK0000000000000").value());
}

TEST(TaskQueries, OddStoredValuesReadLeniently) {
  Library lib;
  struct Case {
    std::int64_t priority;
    const char* labels;
    const char* rule;
    std::uint8_t want_priority;
    std::vector<std::string> want_labels;
  };
  for (const auto& c : {Case{0, "not json", "daily", 1, {}}, Case{9, "[\"a\",1]", "Daily", 4, {}},
                        Case{2, "{\"a\":1}", "yearly", 2, {}}, Case{3, "[\"x\",\"Y\"]", "monthly", 3, {"x", "Y"}}}) {
    auto id = agent_row(lib, "odd");
    lib.run("UPDATE follow_ups SET priority = ?2, labels = ?3, recurrence = ?4 WHERE id = ?1",
            {id, c.priority, c.labels, c.rule});
    auto t = lib.tasks.get(id).value().value();
    EXPECT_EQ(t.priority, c.want_priority);
    EXPECT_EQ(t.labels, c.want_labels) << c.labels;
    EXPECT_EQ(t.recurrence->text(), c.rule);  // unknown rules carried unchanged
  }
  EXPECT_FALSE(Recurrence::from_text("Daily").is_known());
}

TEST(TaskQueries, ListOrderPutsDatedOpenFirstThenUndatedThenRecentlyClosed) {
  Library lib;
  auto undated_ordered = lib.task("undated with manual order");
  auto undated = lib.task("undated");
  auto tomorrow = lib.task({.text = "tomorrow", .due = Due{2000, false}});
  auto today = lib.task({.text = "today", .due = Due{1000, false}});
  auto old_done = lib.task("closed long ago");
  auto new_done = lib.task("closed lately");
  auto by_update = lib.task("closed, no completed_at");
  lib.run("UPDATE follow_ups SET sort_order = 0 WHERE id = ?1", {undated_ordered.id});
  lib.run("UPDATE follow_ups SET state = 'done', completed_at = 10 WHERE id = ?1", {old_done.id});
  lib.run("UPDATE follow_ups SET state = 'dropped', completed_at = 30 WHERE id = ?1", {new_done.id});
  lib.run("UPDATE follow_ups SET state = 'done', completed_at = NULL, updated_at = 20 WHERE id = ?1", {by_update.id});

  auto all = lib.tasks.list({}).value();
  EXPECT_EQ(texts(all), (std::vector<std::string>{"today", "tomorrow", "undated with manual order", "undated",
                                                  "closed lately", "closed, no completed_at", "closed long ago"}));
}

TEST(TaskQueries, ListFiltersCombineAndAbsentOnesKeepEverything) {
  Library lib;
  std::string other = lib.person();
  std::string meeting = lib.meeting();
  lib.run("UPDATE meetings SET collection_id = 'col_work' WHERE id = ?1", {meeting});
  auto dated = lib.task({.text = "dated", .due = Due{5000, false}});
  auto from_meeting = lib.task({.text = "from meeting", .meeting_id = meeting});
  auto own_collection = lib.task({.text = "personal", .meeting_id = meeting, .collection_id = "col_personal"});
  auto waits = lib.task({.text = "waits", .owner_person_id = other});
  auto for_other = lib.task({.text = "for other", .for_person_id = other});
  auto done = lib.task("done");
  lib.run("UPDATE follow_ups SET state = 'done', completed_at = 100 WHERE id = ?1", {done.id});

  struct Case {
    const char* name;
    TaskQuery query;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"empty states", {.states = {}}, {"dated", "from meeting", "personal", "waits", "for other", "done"}},
      {"open only", {.states = {FollowUpState::Open}}, {"dated", "from meeting", "personal", "waits", "for other"}},
      {"done only", {.states = {FollowUpState::Done}}, {"done"}},
      {"due before", {.due_before = 5001}, {"dated"}},
      {"due before excludes equal", {.due_before = 5000}, {}},
      {"due from", {.due_from = 5000}, {"dated"}},
      {"dated", {.undated = false}, {"dated"}},
      {"undated", {.undated = true}, {"from meeting", "personal", "waits", "for other", "done"}},
      {"meeting", {.meeting_id = meeting}, {"from meeting", "personal"}},
      {"person", {.person_id = other}, {"waits", "for other"}},
      {"waiting", {.kind = TaskKind::Waiting}, {"waits"}},
      {"meeting collection", {.collection_id = "col_work"}, {"from meeting"}},
      {"own collection wins", {.collection_id = "col_personal"}, {"personal"}},
      {"closed since later", {.closed_since = 101}, {"dated", "from meeting", "personal", "waits", "for other"}},
      {"closed since", {.closed_since = 100}, {"dated", "from meeting", "personal", "waits", "for other", "done"}},
      {"limit 0", {.limit = 0}, {}},
      {"limit", {.limit = 2}, {"dated", "from meeting"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(lib.tasks.list(c.query).value()), c.want) << c.name;
  }
}

TEST(TaskQueries, TextSearchTakesWildcardsLiterally) {
  Library lib;
  lib.task("50% done");
  lib.task("500 left");
  lib.task("a_b case");
  lib.task("axb case");
  lib.task({.text = "plain", .notes = "see Back\\slash note"});
  struct Case {
    const char* search;
    std::vector<std::string> want;
  };
  for (const auto& c : {Case{"50%", {"50% done"}}, Case{"a_b", {"a_b case"}}, Case{"back\\SLASH", {"plain"}},
                        Case{"   ", {"50% done", "500 left", "a_b case", "axb case", "plain"}},
                        Case{" CASE ", {"a_b case", "axb case"}}}) {
    EXPECT_EQ(texts(lib.tasks.list({.text = c.search}).value()), c.want) << c.search;
  }
}

TEST(TaskQueries, LabelFilterIsCaseBlindAndRunsBeforeTheLimit) {
  Library lib;
  for (int i = 0; i < 3; ++i) lib.task({.text = "plain " + std::to_string(i)});
  for (int i = 0; i < 7; ++i) {
    lib.task({.text = "urgent " + std::to_string(i), .labels = {i % 2 ? "URGENT" : "urgent"}});
  }
  EXPECT_EQ(lib.tasks.list({.label = "#Urgent"}).value().size(), 7u);
  EXPECT_EQ(lib.tasks.list({.label = "  ##urgent "}).value().size(), 7u);
  EXPECT_TRUE(lib.tasks.list({.label = "# urgent"}).value().empty());  // space after the hash stays
  EXPECT_EQ(lib.tasks.list({.label = "   "}).value().size(), 10u);
  auto first_five = lib.tasks.list({.label = "urgent", .limit = 5}).value();
  EXPECT_EQ(texts(first_five), (std::vector<std::string>{"urgent 0", "urgent 1", "urgent 2", "urgent 3", "urgent 4"}));
}

TEST(TaskQueries, ForPersonSplitsWhatTheyOweAndWhatTheUserOwes) {
  Library lib;
  std::string pat = lib.person();
  std::string me = lib.person(true);
  lib.task({.text = "pat owes", .owner_person_id = pat});
  lib.task({.text = "I owe pat", .for_person_id = pat});
  lib.task({.text = "pat owes, but for pat", .owner_person_id = pat, .for_person_id = pat});
  auto closed = lib.task({.text = "closed", .owner_person_id = pat});
  lib.run("UPDATE follow_ups SET state = 'done' WHERE id = ?1", {closed.id});
  lib.task({.text = "mine for me", .owner_person_id = me, .for_person_id = me});

  auto [owed_to_user, owed_by_user] = lib.tasks.for_person(pat).value();
  EXPECT_EQ(texts(owed_to_user), (std::vector<std::string>{"pat owes", "pat owes, but for pat"}));
  EXPECT_EQ(texts(owed_by_user), (std::vector<std::string>{"I owe pat"}));

  auto [a, b] = lib.tasks.for_person(me).value();
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
}

TEST(TaskQueries, LabelsCountOpenTasksAndShowTheFirstSpelling) {
  Library lib;
  lib.task({.text = "1", .labels = {"Work", "gamma"}});
  lib.task({.text = "2", .labels = {"work", "Beta"}});
  lib.task({.text = "3", .labels = {"alpha"}});
  auto done = lib.task({.text = "4", .labels = {"archived", "Work"}});
  lib.run("UPDATE follow_ups SET state = 'done' WHERE id = ?1", {done.id});
  auto broken = lib.task("5");
  lib.run("UPDATE follow_ups SET labels = 'oops' WHERE id = ?1", {broken.id});

  auto labels = lib.tasks.labels().value();
  std::vector<LabelCount> want = {{"Work", 2}, {"alpha", 1}, {"Beta", 1}, {"gamma", 1}, {"archived", 0}};
  EXPECT_EQ(labels, want);
}

}  // namespace
}  // namespace qarn_core::repo
