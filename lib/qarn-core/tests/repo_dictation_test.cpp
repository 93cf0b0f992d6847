#include "qarn_core/repo/dictation.hpp"

#include <gtest/gtest.h>

#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/time/clock.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

constexpr std::uint64_t k2Pow63 = std::uint64_t{1} << 63;

class DictationRepoTest : public ::testing::Test {
 protected:
  DictationRepo repo() const { return DictationRepo(db_); }
  std::string add(std::string text, std::int64_t at, std::optional<std::string> app = std::nullopt) {
    return repo()
        .insert({.created_at = at, .text = std::move(text), .app = std::move(app), .output = "paste"})
        .value();
  }
  std::vector<std::string> listed(std::optional<std::string> search, std::size_t limit = 100) const {
    std::vector<std::string> texts;
    auto dictations = repo().list(search, limit).value();
    for (const auto& d : dictations) texts.push_back(d.text);
    return texts;
  }
  std::string meeting() {
    return db_.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
  }

  TempDir dir_;
  Db db_ = testing::open_fresh(dir_);
};

TEST_F(DictationRepoTest, InsertRefusesBlankTextAndStoresTheRestAsGiven) {
  auto blank = repo().insert({.text = " \t ", .output = "paste"});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), Error::invalid("a dictation needs text"));
  EXPECT_TRUE(repo().list(std::nullopt, 10).value().empty());

  auto before = now_ms();
  auto id = repo()
                .insert({.text = "  padded  ", .app = "Mail", .output = "copy", .audio_ms = 1200, .latency_ms = 300,
                         .meeting_id = "M1"})
                .value();
  auto stored = repo().get(id).value().value();
  EXPECT_EQ(stored, (Dictation{id, stored.created_at, "  padded  ", "Mail", "copy", 1200, 300, "M1"}));
  EXPECT_GE(stored.created_at, before);
  EXPECT_LE(stored.created_at, now_ms());
  EXPECT_EQ(repo().get("01J00000000000000000000000").value(), std::nullopt);
}

TEST_F(DictationRepoTest, ListIsNewestFirstWithTiesToTheLargerId) {
  auto a = add("a", 100);
  auto b = add("b", 200);
  auto c = add("c", 200);
  (void)a;
  auto tie = c > b ? std::vector<std::string>{"c", "b"} : std::vector<std::string>{"b", "c"};
  EXPECT_EQ(listed(std::nullopt, 2), tie);
  EXPECT_EQ(listed(std::nullopt, std::numeric_limits<std::size_t>::max()).size(), 3u);
}

TEST_F(DictationRepoTest, SearchMatchesLiterallyInTextOrApp) {
  add("up 50% today", 1);
  add("up 500 today", 2);
  add("a_b here", 3);
  add("axb here", 4);
  add("back\\slash", 5);
  add("note", 6, "Slack");
  struct Case {
    std::optional<std::string> search;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"50%", {"up 50% today"}},
      {"a_b", {"a_b here"}},
      {"k\\s", {"back\\slash"}},
      {"  SLACK ", {"note"}},
      {"%", {"up 50% today"}},
      {"   ", {"note", "back\\slash", "axb here", "a_b here", "up 500 today", "up 50% today"}},
      {std::nullopt, {"note", "back\\slash", "axb here", "a_b here", "up 500 today", "up 50% today"}},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.search), c.texts) << c.search.value_or("(none)");
}

TEST_F(DictationRepoTest, DeletesClearsAndPrunesCountRows) {
  auto keep = add("at cutoff", 1000);
  auto old = add("before", 999);
  add("also before", 10);
  EXPECT_EQ(repo().prune_before(1000).value(), 2u);
  EXPECT_EQ(listed(std::nullopt), std::vector<std::string>{"at cutoff"});
  EXPECT_FALSE(repo().delete_(old).value());
  EXPECT_TRUE(repo().delete_(keep).value());
  add("x", 1);
  add("y", 2);
  EXPECT_EQ(repo().clear().value(), 2u);
}

TEST_F(DictationRepoTest, AddMarkChecksItsSpanAndMeeting) {
  auto m = meeting();
  struct Case {
    std::uint64_t start, end;
    std::optional<Error> error;
  };
  const std::vector<Case> cases = {
      {5000, 4999, Error::invalid("a dictation mark ends before it starts")},
      {5000, 5000, std::nullopt},
      {k2Pow63, k2Pow63, Error::invalid("mark start is out of range")},
      {0, k2Pow63, Error::invalid("mark end is out of range")},
      {0, k2Pow63 - 1, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = repo().add_mark(m, c.start, c.end, true, std::nullopt);
    if (c.error) {
      ASSERT_FALSE(r) << c.start << "-" << c.end;
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r) << c.start << "-" << c.end;
    }
  }
  auto missing = repo().add_mark("01J00000000000000000000000", 1, 2, true, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::not_found("meeting 01J00000000000000000000000"));
}

TEST_F(DictationRepoTest, SkipSpansMergeTouchingAndNestedMarks) {
  auto m = meeting();
  EXPECT_TRUE(repo().skip_spans(m).value().empty());
  for (auto [start, end] : std::vector<SkipSpan>{{3500, 3600}, {0, 1000}, {3000, 4000}, {1001, 2000}})
    ASSERT_TRUE(repo().add_mark(m, start, end, true, std::nullopt));
  ASSERT_TRUE(repo().add_mark(m, 2100, 2900, false, std::nullopt));  // not a skip: leaves the gap
  EXPECT_EQ(repo().skip_spans(m).value(), (std::vector<SkipSpan>{{0, 2000}, {3000, 4000}}));
}

TEST_F(DictationRepoTest, SkipSpansClampDamagedRowsFromOtherDevices) {
  auto m = meeting();
  ASSERT_TRUE(db_.with_conn([&](Conn& conn) {
    return conn.execute(
        "INSERT INTO dictation_marks (meeting_id, start_ms, end_ms, skip) VALUES "
        "(?1, -50, 10, 1), (?1, 500, 400, 1), (?1, 12, 20, 1)",
        {m});
  }));
  EXPECT_EQ(repo().skip_spans(m).value(), (std::vector<SkipSpan>{{0, 10}, {12, 20}}));
}

TEST_F(DictationRepoTest, MarksOutliveTheirDictationButNotTheMeeting) {
  auto m = meeting();
  auto d = add("dictated", 1);
  ASSERT_TRUE(repo().add_mark(m, 100, 200, true, d));
  ASSERT_TRUE(repo().delete_(d).value());
  ASSERT_EQ(repo().clear().value(), 0u);
  EXPECT_EQ(repo().skip_spans(m).value(), (std::vector<SkipSpan>{{100, 200}}));
  ASSERT_TRUE(MeetingRepo(db_).delete_(m).value());
  EXPECT_TRUE(repo().skip_spans(m).value().empty());
}

}  // namespace
}  // namespace qarn_core::repo
