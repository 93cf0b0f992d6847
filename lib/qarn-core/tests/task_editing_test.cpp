#include <gtest/gtest.h>

#include "local_time_support.hpp"
#include "task_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::Library;
using testing::ScopedTz;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

std::vector<std::string> numbered_labels(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("l" + std::to_string(i));
  return out;
}

void expect_invalid(const Result<std::vector<std::string>>& r, const std::string& text) {
  ASSERT_FALSE(r) << "cleaned to " << r->size() << " labels";
  EXPECT_EQ(r.error(), Error::invalid(text));
}

TEST(LabelCleaning, CleansHashesBlanksAndDuplicates) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> want;
  };
  for (const auto& c : {
           Case{{"#work", "Work", " ", "home"}, {"work", "home"}},
           Case{{" ## Design ", "design", "DESIGN"}, {"Design"}}, Case{{"#", "##", "\t"}, {}},
           Case{{"Été", "éTÉ", "ete"}, {"Été", "ete"}},  // lower-casing beyond A to Z
           Case{{"a#b", "#c#"}, {"a#b", "c#"}},          // only leading hashes go
           Case{{"\u00a0nbsp\u3000"}, {"nbsp"}},         // Unicode white space trimmed
           Case{{repeat("é", 40)}, {repeat("é", 40)}},   // 40 characters, 80 bytes
       }) {
    auto cleaned = tasks::clean_labels(c.in);
    ASSERT_TRUE(cleaned) << cleaned.error().debug();
    EXPECT_EQ(*cleaned, c.want);
  }
}

TEST(LabelCleaning, RefusesControlCharactersLongLabelsAndTooMany) {
  expect_invalid(tasks::clean_labels({"a\tb"}), "a label holds a control character");
  expect_invalid(tasks::clean_labels({"line\nbreak"}), "a label holds a control character");
  expect_invalid(tasks::clean_labels({"c1\u0085x"}), "a label holds a control character");
  expect_invalid(tasks::clean_labels({repeat("x", 41)}), "a label can be at most 40 characters");
  // The first failing label decides the message.
  expect_invalid(tasks::clean_labels({repeat("x", 41), "a\tb"}), "a label can be at most 40 characters");
  expect_invalid(tasks::clean_labels(numbered_labels(21)), "at most 20 labels");

  auto twenty = numbered_labels(20);
  EXPECT_EQ(tasks::clean_labels(twenty).value().size(), 20u);
  twenty.push_back("L0");  // a case-only duplicate does not count
  EXPECT_EQ(tasks::clean_labels(twenty).value().size(), 20u);
}

TEST(TaskEditing, CreateCleansAndStoresEveryField) {
  ScopedTz tz("Europe/Berlin");
  Library lib;
  std::string owner = lib.person();
  std::string meeting = lib.meeting();
  auto due = tasks::parse_due("2026-01-31").value();
  auto t = lib.task({.text = "  Send the deck \n",
                     .notes = "   ",
                     .meeting_id = meeting,
                     .owner_person_id = owner,
                     .due = due,
                     .source_ms = 4200,
                     .priority = 2,
                     .collection_id = "col_work",
                     .labels = {"#work", "Work", "", "home"},
                     .recurrence = Recurrence::Monthly,
                     .created_by = "agent"});
  EXPECT_EQ(t.id.size(), 26u);
  EXPECT_EQ(t.text, "Send the deck");
  EXPECT_FALSE(t.notes);
  EXPECT_EQ(t.due, due);
  EXPECT_EQ(t.labels, (std::vector<std::string>{"work", "home"}));
  EXPECT_EQ(t.recurrence, Recurrence::Monthly);
  EXPECT_EQ(t.state, FollowUpState::Open);
  EXPECT_EQ(t.kind, TaskKind::Waiting);
  EXPECT_EQ(t.meeting_collection_id, std::nullopt);
  EXPECT_FALSE(t.completed_at);
  EXPECT_FALSE(t.sort_order);
  EXPECT_EQ(lib.text_column(t.id, "labels"), R"(["work","home"])");
  EXPECT_EQ(lib.int_column(t.id, "repeat_day"), 31);
  EXPECT_EQ(lib.int_column(t.id, "due_all_day"), 1);

  auto bare = lib.tasks.create({.text = "no labels", .notes = "  keep me  "}).value();
  EXPECT_EQ(bare.created_at, bare.updated_at);
  EXPECT_EQ(bare.notes, "keep me");
  EXPECT_FALSE(lib.text_column(bare.id, "labels"));  // NULL, never []
  EXPECT_FALSE(lib.int_column(bare.id, "repeat_day"));
}

TEST(TaskEditing, CreateRefusesBadValuesBeforeWriting) {
  Library lib;
  struct Case {
    NewTask task;
    Error want;
  };
  std::vector<Case> cases = {
      {{.text = "   "}, Error::invalid("a task needs text")},
      {{.text = repeat("x", 2001)}, Error::invalid("a task can be at most 2000 characters")},
      {{.text = "t", .notes = repeat("n", 20001)}, Error::invalid("notes can be at most 20000 characters")},
      {{.text = "t", .priority = 0}, Error::invalid("priority is 1 to 4")},
      {{.text = "t", .priority = 5}, Error::invalid("priority is 1 to 4")},
      {{.text = "t", .labels = {"a\tb"}}, Error::invalid("a label holds a control character")},
      {{.text = "t", .recurrence = Recurrence::from_text("yearly")}, Error::invalid("unknown repeat")},
      {{.text = "t", .owner_person_id = "P1"}, Error::invalid("no person P1")},
      {{.text = "t", .for_person_id = "P2"}, Error::invalid("no person P2")},
      {{.text = "t", .collection_id = "C1"}, Error::invalid("no collection C1")},
  };
  for (const auto& c : cases) {
    auto made = lib.tasks.create(c.task);
    ASSERT_FALSE(made) << c.want.message();
    EXPECT_EQ(made.error(), c.want);
  }
  EXPECT_TRUE(lib.tasks.list({}).value().empty());
  EXPECT_EQ(lib.task({.text = repeat("é", 2000)}).text.size(), 4000u);
}

TEST(TaskEditing, UpdateThatChangesNothingLeavesUpdatedAtAlone) {
  ScopedTz tz("Europe/Berlin");
  Library lib;
  std::string owner = lib.person();
  auto t = lib.task({.text = "same",
                     .notes = "n",
                     .owner_person_id = owner,
                     .due = tasks::parse_due("2026-05-05"),
                     .priority = 3,
                     .collection_id = "col_work",
                     .labels = {"Work"},
                     .recurrence = Recurrence::Weekly});
  lib.run("UPDATE follow_ups SET updated_at = 7 WHERE id = ?1", {t.id});
  lib.run("INSERT INTO sync_state (key, value) VALUES ('enabled', '1')");
  lib.run("DELETE FROM sync_dirty");
  auto same = lib.tasks.update(t.id, {.text = " same ",
                                      .notes = std::optional<std::string>("n"),
                                      .due = t.due,
                                      .priority = 3,
                                      .owner_person_id = t.owner_person_id,
                                      .for_person_id = std::optional<std::string>(),
                                      .collection_id = t.collection_id,
                                      .labels = std::vector<std::string>{"#Work"},
                                      .recurrence = t.recurrence});
  ASSERT_TRUE(same) << same.error().debug();
  EXPECT_EQ(same->updated_at, 7);
  EXPECT_EQ(lib.int_column(t.id, "updated_at"), 7);
  EXPECT_EQ(lib.db.with_conn([](Conn& c) { return c.query_int64("SELECT COUNT(*) FROM sync_dirty"); }).value(), 0);

  auto changed = lib.tasks.update(t.id, {.priority = 1}).value();
  EXPECT_EQ(changed.priority, 1);
  EXPECT_NE(changed.updated_at, 7);
}

TEST(TaskEditing, UpdateMergesClearsAndKeepsFields) {
  Library lib;
  std::string pat = lib.person();
  auto t = lib.task({.text = "t", .notes = "old", .owner_person_id = pat, .labels = {"a"}});
  lib.run("UPDATE follow_ups SET recurrence = 'yearly', sort_order = 3, state = 'done' WHERE id = ?1", {t.id});
  auto u = lib.tasks
               .update(t.id, {.text = "new",
                              .notes = std::optional<std::string>("  "),
                              .owner_person_id = std::optional<std::string>(),
                              .labels = std::vector<std::string>{}})
               .value();
  EXPECT_EQ(u.text, "new");
  EXPECT_FALSE(u.notes);
  EXPECT_FALSE(u.owner_person_id);
  EXPECT_TRUE(u.labels.empty());
  EXPECT_FALSE(lib.text_column(t.id, "labels"));
  // Fields the patch leaves out, an unknown rule among them, stay; so do
  // the state and the manual order, which editing never touches.
  EXPECT_EQ(u.recurrence->text(), "yearly");
  EXPECT_EQ(u.sort_order, 3.0);
  EXPECT_EQ(u.state, FollowUpState::Done);

  auto refused = lib.tasks.update(t.id, {.recurrence = std::optional<Recurrence>(Recurrence::from_text("yearly"))});
  EXPECT_EQ(refused.error(), Error::invalid("unknown repeat"));
  EXPECT_EQ(lib.tasks.update(t.id, {.owner_person_id = std::optional<std::string>("ghost")}).error(),
            Error::invalid("no person ghost"));
}

TEST(TaskEditing, UpdateChecksValuesBeforeLookingTheTaskUp) {
  Library lib;
  EXPECT_EQ(lib.tasks.update("missing", {.priority = 9}).error(), Error::invalid("priority is 1 to 4"));
  EXPECT_EQ(lib.tasks.update("missing", {.priority = 2}).error(), Error::not_found("task missing"));
}

TEST(TaskEditing, RepeatDayFollowsEveryDueDateChangeOnly) {
  ScopedTz tz("Europe/Berlin");
  Library lib;
  auto t = lib.task({.text = "t"});
  lib.run("UPDATE follow_ups SET repeat_day = NULL WHERE id = ?1", {t.id});

  lib.tasks.update(t.id, {.text = "renamed"}).value();
  EXPECT_FALSE(lib.int_column(t.id, "repeat_day"));  // no due given: left alone

  lib.tasks.update(t.id, {.due = tasks::parse_due("2026-03-30", "09:00")}).value();
  EXPECT_EQ(lib.int_column(t.id, "repeat_day"), 30);
  lib.run("UPDATE follow_ups SET repeat_day = 5 WHERE id = ?1", {t.id});
  lib.tasks.update(t.id, {.due = tasks::parse_due("2026-03-30", "17:00")}).value();
  EXPECT_EQ(lib.int_column(t.id, "repeat_day"), 30);  // same day, another time: written again
  lib.run("UPDATE follow_ups SET repeat_day = 5 WHERE id = ?1", {t.id});
  lib.tasks.update(t.id, {.due = tasks::parse_due("2026-03-30", "17:00")}).value();
  EXPECT_EQ(lib.int_column(t.id, "repeat_day"), 5);  // the same due date is no change
  lib.tasks.update(t.id, {.due = std::optional<Due>()}).value();
  EXPECT_FALSE(lib.int_column(t.id, "repeat_day"));
  EXPECT_EQ(lib.int_column(t.id, "due_all_day"), 0);
}

TEST(TaskEditing, ReorderAndRemove) {
  Library lib;
  auto a = lib.task("a");
  auto b = lib.task("b");
  auto c = lib.task("c");
  EXPECT_EQ(lib.tasks.reorder({c.id, "missing", a.id, b.id}).value(), 3);
  EXPECT_EQ(lib.tasks.get(c.id).value()->sort_order, 0.0);
  EXPECT_EQ(lib.tasks.get(a.id).value()->sort_order, 2.0);
  EXPECT_EQ(lib.tasks.get(b.id).value()->sort_order, 3.0);

  EXPECT_TRUE(lib.tasks.remove(a.id).value());
  EXPECT_FALSE(lib.tasks.remove(a.id).value());
  EXPECT_FALSE(lib.tasks.get(a.id).value());
}

}  // namespace
}  // namespace qarn_core::repo
