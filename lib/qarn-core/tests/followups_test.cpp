#include <gtest/gtest.h>

#include "local_time_support.hpp"
#include "task_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::Library;
using testing::ScopedTz;
using testing::utc_ms;

std::vector<std::string> texts(const std::vector<FollowUp>& items) {
  std::vector<std::string> out;
  for (const auto& f : items) out.push_back(f.text);
  return out;
}

TEST(FollowUps, CreateStoresTextAsGivenAndReadsAsAPlainTask) {
  Library lib;
  std::string meeting = lib.meeting();
  auto f = lib.follow_ups
               .create({.meeting_id = meeting,
                        .text = "  call Dana  ",
                        .owner_person_id = "not-a-person",
                        .due_at = 5000,
                        .source_ms = 1200,
                        .external_ref = "JIRA-1",
                        .created_by = "agent"})
               .value();
  EXPECT_EQ(f.text, "  call Dana  ");
  EXPECT_EQ(f.state, FollowUpState::Open);
  EXPECT_EQ(f.due_at, 5000);
  EXPECT_EQ(f.external_ref, "JIRA-1");
  EXPECT_EQ(f.created_at, f.updated_at);

  auto t = lib.tasks.get(f.id).value().value();
  EXPECT_EQ(t.priority, 4);
  EXPECT_FALSE(t.due->all_day);
  EXPECT_TRUE(t.labels.empty());
  EXPECT_EQ(t.kind, TaskKind::Mine);  // the owner names no person
  EXPECT_FALSE(lib.int_column(f.id, "repeat_day"));

  EXPECT_EQ(lib.follow_ups.create({.text = " \t "}).error(), Error::invalid("a follow-up needs text"));
}

TEST(FollowUps, UpdateKeepsAllDayOnlyWhileTheDueInstantStays) {
  ScopedTz tz("Etc/GMT-2");  // two hours ahead of UTC
  Library lib;
  auto t = lib.task({.text = "t", .due = tasks::parse_due("2026-01-31")});
  ASSERT_EQ(lib.int_column(t.id, "repeat_day"), 31);

  ASSERT_TRUE(lib.follow_ups.update(t.id, "renamed", std::nullopt, t.due->at));
  EXPECT_EQ(lib.int_column(t.id, "due_all_day"), 1);
  EXPECT_EQ(lib.int_column(t.id, "repeat_day"), 31);

  // 23:30 UTC on 31 March is 1 April locally.
  ASSERT_TRUE(lib.follow_ups.update(t.id, "moved", std::nullopt, utc_ms(2026, 3, 31, 23, 30)));
  EXPECT_EQ(lib.int_column(t.id, "due_all_day"), 0);
  EXPECT_EQ(lib.int_column(t.id, "repeat_day"), 1);

  ASSERT_TRUE(lib.follow_ups.update(t.id, "cleared", std::nullopt, std::nullopt));
  EXPECT_FALSE(lib.int_column(t.id, "repeat_day"));
  EXPECT_FALSE(lib.follow_ups.get(t.id).value()->due_at);

  EXPECT_EQ(lib.follow_ups.update("missing", "x", std::nullopt, std::nullopt).error(),
            Error::not_found("follow-up missing"));
  EXPECT_EQ(lib.follow_ups.update(t.id, "  ", std::nullopt, std::nullopt).error(),
            Error::invalid("a follow-up needs text"));
}

TEST(FollowUps, MeetingListKeepsEveryStateInRecordingOrder) {
  Library lib;
  std::string meeting = lib.meeting();
  lib.follow_ups.create({.meeting_id = meeting, .text = "at 5s", .source_ms = 5000}).value();
  auto done = lib.follow_ups.create({.meeting_id = meeting, .text = "done at 1s", .source_ms = 1000}).value();
  lib.follow_ups.create({.meeting_id = meeting, .text = "no offset"}).value();
  lib.follow_ups.create({.text = "other meeting"}).value();
  lib.run("UPDATE follow_ups SET state = 'done' WHERE id = ?1", {done.id});

  EXPECT_EQ(texts(lib.follow_ups.for_meeting(meeting).value()),
            (std::vector<std::string>{"no offset", "done at 1s", "at 5s"}));
  EXPECT_EQ(lib.follow_ups.get(done.id).value()->state, FollowUpState::Done);
  EXPECT_FALSE(lib.follow_ups.get("missing").value());
}

TEST(FollowUps, OpenListPutsEarliestDueFirstAndUndatedLast) {
  Library lib;
  lib.follow_ups.create({.text = "undated"}).value();
  lib.follow_ups.create({.text = "next week", .due_at = 7 * testing::kDayMs}).value();
  lib.follow_ups.create({.text = "tomorrow", .due_at = testing::kDayMs}).value();
  auto dropped = lib.follow_ups.create({.text = "dropped", .due_at = 1}).value();
  lib.run("UPDATE follow_ups SET state = 'dropped' WHERE id = ?1", {dropped.id});
  EXPECT_EQ(texts(lib.follow_ups.list_open().value()), (std::vector<std::string>{"tomorrow", "next week", "undated"}));
}

TEST(FollowUps, StateTextsOutsideTheKnownThreeAreCarried) {
  auto odd = FollowUpState::from_text("Open");
  EXPECT_FALSE(odd.is_known());
  EXPECT_EQ(odd.text(), "Open");
  EXPECT_EQ(FollowUpState::from_text("dropped"), FollowUpState::Dropped);
}

}  // namespace
}  // namespace qarn_core::repo
