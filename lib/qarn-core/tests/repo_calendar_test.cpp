#include <gtest/gtest.h>

#include <limits>

#include "qarn_core/repo/calendar.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

struct CalendarTest : ::testing::Test {
  TempDir dir;
  Db db = testing::open_fresh(dir);
  CalendarRepo repo{db};

  std::vector<UpcomingMeeting> everything() {
    return repo.list_between(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())
        .value();
  }
};

NewUpcomingMeeting event(std::string external_id, std::int64_t starts_at, std::optional<std::string> title = {}) {
  return NewUpcomingMeeting{.external_id = std::move(external_id), .title = std::move(title), .starts_at = starts_at};
}

TEST_F(CalendarTest, ReplacingKeepsIdsOfKnownEventsDropsTheRestAndAddsNewOnes) {
  auto first = repo.replace_for_supplier("claude", {event("A", 200, "Standup"), event("B", 100)}).value();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].external_id, "B");  // by start
  EXPECT_EQ(first[1].external_id, "A");
  const auto a_id = first[1].id;
  EXPECT_TRUE(is_ulid(a_id));

  NewUpcomingMeeting a_moved{.external_id = "A",
                             .title = "Standup (moved)",
                             .starts_at = 300,
                             .ends_at = 900,
                             .source_app = "Calendar",
                             .attendees = R"(["Ada"])",
                             .auto_record = true};
  auto second = repo.replace_for_supplier("claude", {event("C", 50), a_moved}).value();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].external_id, "C");
  EXPECT_NE(second[0].id, a_id);
  const auto& a = second[1];
  EXPECT_EQ(a.id, a_id);
  EXPECT_EQ(a.title, "Standup (moved)");
  EXPECT_EQ(a.starts_at, 300);
  EXPECT_EQ(a.ends_at, 900);
  EXPECT_EQ(a.source_app, "Calendar");
  EXPECT_EQ(a.attendees, R"(["Ada"])");
  EXPECT_TRUE(a.auto_record);
  EXPECT_EQ(a.supplied_by, "claude");
  EXPECT_TRUE(a.updated_at.has_value());
  EXPECT_EQ(everything(), second);
  auto stored_flag = db.with_conn(
      [&](Conn& conn) { return conn.query_int64("SELECT auto_record FROM upcoming_meetings WHERE id = ?1", {a_id}); });
  EXPECT_EQ(stored_flag.value(), 1);
}

TEST_F(CalendarTest, EmptyListClearsOnlyThatSupplier) {
  ASSERT_TRUE(repo.replace_for_supplier("claude", {event("A", 1), event("B", 2)}));
  ASSERT_TRUE(repo.replace_for_supplier("cursor", {event("A", 3)}));
  EXPECT_TRUE(repo.replace_for_supplier("claude", {}).value().empty());
  auto left = everything();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].supplied_by, "cursor");
}

TEST_F(CalendarTest, SupplierNameIsRequiredButStoredExactly) {
  for (const std::string blank : {"", "   ", "\t\n"}) {
    auto done = repo.replace_for_supplier(blank, {event("A", 1)});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "invalid: a supplier name is required");
  }
  ASSERT_TRUE(repo.replace_for_supplier("claude ", {event("A", 1)}));
  // Without the trailing space it is another supplier, whose empty list
  // leaves the first one's rows alone.
  ASSERT_TRUE(repo.replace_for_supplier("claude", {}));
  auto rows = everything();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].supplied_by, "claude ");
}

TEST_F(CalendarTest, RepeatedExternalIdInOneListKeepsTheLaterEvent) {
  auto rows = repo.replace_for_supplier("claude", {event("A", 1, "first"), event("A", 2, "second")}).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "second");
  EXPECT_EQ(rows[0].starts_at, 2);
}

TEST_F(CalendarTest, ListBetweenIsHalfOpenAndOrdersTiesById) {
  ASSERT_TRUE(repo.replace_for_supplier(
      "claude", {event("at-from", 100), event("inside-1", 150), event("inside-2", 150), event("at-to", 200)}));
  auto rows = repo.list_between(100, 200).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].external_id, "at-from");
  EXPECT_EQ(rows[1].starts_at, 150);
  EXPECT_EQ(rows[2].starts_at, 150);
  EXPECT_LT(rows[1].id, rows[2].id);
}

TEST_F(CalendarTest, FailedReplacementLeavesTheOldList) {
  auto before = repo.replace_for_supplier("claude", {event("A", 1), event("B", 2)}).value();
  db.with_conn([](Conn& conn) {
    // Makes the next write fail part-way through the replacement.
    ASSERT_TRUE(conn.exec_script(
        "CREATE TRIGGER refuse_c BEFORE INSERT ON upcoming_meetings WHEN NEW.external_id = 'C' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  });
  auto done = repo.replace_for_supplier("claude", {event("A", 5), event("C", 6)});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().is(Error::Kind::Sqlite));
  EXPECT_EQ(everything(), before);
}

}  // namespace
}  // namespace qarn_core::repo
