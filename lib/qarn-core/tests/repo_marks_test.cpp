#include <gtest/gtest.h>

#include "qarn_core/repo/marks.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

struct MarksTest : ::testing::Test {
  TempDir dir;
  Db db = testing::open_fresh(dir);
  MarkRepo repo{db};
  std::string meeting = db.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(MarksTest, TextDecidesKindAndIsTrimmedAndCut) {
  struct Case {
    std::optional<std::string> text;
    MarkKind kind;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {std::nullopt, MarkKind::Mark, std::nullopt},
      {"", MarkKind::Mark, std::nullopt},
      {"   \n\t", MarkKind::Mark, std::nullopt},
      {"  decision  ", MarkKind::Note, "decision"},
      {std::string(2500, 'x'), MarkKind::Note, std::string(2000, 'x')},
      // Characters, not bytes: 2000 three-byte characters stay whole.
      {repeat("€", 2000), MarkKind::Note, repeat("€", 2000)},
      {repeat("é", 2001), MarkKind::Note, repeat("é", 2000)},
  };
  std::int64_t at = 0;
  for (const auto& c : cases) {
    auto mark = repo.add(meeting, ++at, c.text).value();
    EXPECT_TRUE(is_ulid(mark.id));
    EXPECT_EQ(mark.meeting_id, meeting);
    EXPECT_EQ(mark.at_ms, at);
    EXPECT_EQ(mark.kind, c.kind);
    EXPECT_EQ(mark.text, c.stored);
    EXPECT_GT(mark.created_at, 0);
  }
  auto stored = repo.list(meeting).value();
  ASSERT_EQ(stored.size(), std::size(cases));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].kind, cases[i].kind);
    EXPECT_EQ(stored[i].text, cases[i].stored);
  }
}

TEST_F(MarksTest, NegativeOffsetIsStoredAsZero) {
  auto mark = repo.add(meeting, -5, std::nullopt).value();
  EXPECT_EQ(mark.at_ms, 0);
  EXPECT_EQ(repo.list(meeting).value().at(0).at_ms, 0);
}

TEST_F(MarksTest, UnknownMeetingStoresNothing) {
  auto mark = repo.add("no-such-meeting", 10, std::string("note"));
  ASSERT_FALSE(mark);
  EXPECT_EQ(mark.error().message(), "not found: meeting no-such-meeting");
  auto count = db.with_conn([](Conn& conn) { return conn.query_int64("SELECT COUNT(*) FROM meeting_marks"); });
  EXPECT_EQ(count.value(), 0);
}

TEST_F(MarksTest, ListsInPlaybackOrderThenCreationThenId) {
  db.with_conn([&](Conn& conn) {
    const std::tuple<const char*, int, int> rows[] = {
        {"D", 500, 1}, {"C", 100, 9}, {"A", 100, 3}, {"B", 100, 3}, {"E", 0, 20},
    };
    for (const auto& [id, at, created] : rows)
      ASSERT_TRUE(conn.execute("INSERT INTO meeting_marks (id, meeting_id, at_ms, kind, text, created_at) "
                               "VALUES (?1, ?2, ?3, 'mark', NULL, ?4)",
                               {id, meeting, at, created}));
  });
  auto marks = repo.list(meeting).value();
  std::vector<std::string> ids;
  for (const auto& m : marks) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"E", "A", "B", "C", "D"}));
  EXPECT_TRUE(repo.list("other").value().empty());
}

TEST_F(MarksTest, RemoveReportsWhetherAMarkWentAway) {
  auto mark = repo.add(meeting, 1, std::nullopt).value();
  EXPECT_EQ(repo.remove(mark.id).value(), true);
  EXPECT_EQ(repo.remove(mark.id).value(), false);
  EXPECT_TRUE(repo.list(meeting).value().empty());
}

TEST_F(MarksTest, UnknownStoredKindFailsTheList) {
  ASSERT_TRUE(repo.add(meeting, 1, std::nullopt));
  db.with_conn([&](Conn& conn) {
    // Only a row that bypassed the table's check can hold another kind.
    ASSERT_TRUE(conn.exec_script("PRAGMA ignore_check_constraints = ON"));
    ASSERT_TRUE(conn.execute("INSERT INTO meeting_marks (id, meeting_id, at_ms, kind, text, created_at) "
                             "VALUES ('X', ?1, 2, 'pin', NULL, 1)",
                             {meeting}));
    ASSERT_TRUE(conn.exec_script("PRAGMA ignore_check_constraints = OFF"));
  });
  auto list = repo.list(meeting);
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().is(Error::Kind::Sqlite));
  EXPECT_NE(list.error().message().find("unknown MarkKind `pin`"), std::string::npos) << list.error().message();
}

TEST(MarkKind, TextForms) {
  EXPECT_EQ(to_text(MarkKind::Mark), "mark");
  EXPECT_EQ(to_text(MarkKind::Note), "note");
  EXPECT_EQ(mark_kind_from_text("note").value(), MarkKind::Note);
  EXPECT_EQ(mark_kind_from_text("Note").error().message(), "invalid: unknown MarkKind `Note`");
}

}  // namespace
}  // namespace qarn_core::repo
