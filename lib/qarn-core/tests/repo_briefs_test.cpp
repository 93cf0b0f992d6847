#include <gtest/gtest.h>

#include "qarn_core/repo/briefs.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

struct BriefsTest : ::testing::Test {
  TempDir dir;
  Db db = testing::open_fresh(dir);
  ManualClock clock{1'000'000};
  BriefRepo repo{db, clock};
  std::string meeting_a = new_meeting();
  std::string meeting_b = new_meeting();

  std::string new_meeting() {
    return db.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
  }
};

TEST_F(BriefsTest, NewBriefGetsDefaultTemplateAndTheStampAsBothTimes) {
  EXPECT_EQ(repo.get(meeting_a).value(), std::nullopt);
  EXPECT_EQ(repo.fingerprint().value(), BriefFingerprint(0, std::nullopt));

  ASSERT_TRUE(repo.upsert_body(meeting_a, R"({"summary":"s"})", "model-x", "Claude"));
  EXPECT_EQ(repo.get(meeting_a).value(), (BriefRow{meeting_a, R"({"summary":"s"})", "automatic", "model-x", "Claude",
                                                   1'000'000, 1'000'000}));
  EXPECT_EQ(repo.fingerprint().value(), BriefFingerprint(1, 1'000'000));
}

TEST_F(BriefsTest, StampsStayStrictlyIncreasingWhenTheClockStandsStillOrGoesBack) {
  ASSERT_TRUE(repo.upsert_body(meeting_a, "one", std::nullopt, std::nullopt));
  // Same millisecond: the rewrite of the same row and a new row each go one up.
  ASSERT_TRUE(repo.upsert_body(meeting_a, "two", std::nullopt, std::nullopt));
  EXPECT_EQ(repo.get(meeting_a).value()->updated_at, 1'000'001);
  EXPECT_EQ(repo.get(meeting_a).value()->created_at, 1'000'000);
  ASSERT_TRUE(repo.upsert_body(meeting_b, "other", std::nullopt, std::nullopt));
  EXPECT_EQ(repo.get(meeting_b).value()->updated_at, 1'000'002);

  clock.set(5);  // set back far before every stored stamp
  ASSERT_TRUE(repo.upsert_body(meeting_a, "three", std::nullopt, std::nullopt));
  EXPECT_EQ(repo.get(meeting_a).value()->updated_at, 1'000'003);
  auto c = new_meeting();
  ASSERT_TRUE(repo.set_template(c, "standup"));
  EXPECT_EQ(repo.get(c).value()->created_at, 1'000'004);
  EXPECT_EQ(repo.fingerprint().value(), BriefFingerprint(3, 1'000'004));

  clock.set(2'000'000);  // a clock ahead again wins
  ASSERT_TRUE(repo.upsert_body(meeting_b, "later", std::nullopt, std::nullopt));
  EXPECT_EQ(repo.get(meeting_b).value()->updated_at, 2'000'000);
}

TEST_F(BriefsTest, TemplateFirstThenBodyKeepsTheTemplate) {
  ASSERT_TRUE(repo.set_template(meeting_a, "one-on-one"));
  EXPECT_EQ(repo.get(meeting_a).value(), (BriefRow{meeting_a, std::nullopt, "one-on-one", std::nullopt, std::nullopt,
                                                   1'000'000, 1'000'000}));
  clock.advance(10);
  ASSERT_TRUE(repo.upsert_body(meeting_a, "body", "m", std::nullopt));
  auto row = repo.get(meeting_a).value();
  EXPECT_EQ(row->template_name, "one-on-one");
  EXPECT_EQ(row->body, "body");
  EXPECT_EQ(row->created_at, 1'000'000);
  EXPECT_EQ(row->updated_at, 1'000'010);
}

TEST_F(BriefsTest, TemplateChangeOnAWrittenBriefLeavesStampAndFingerprint) {
  ASSERT_TRUE(repo.upsert_body(meeting_a, "body", "model-x", "Claude"));
  auto before = repo.get(meeting_a).value();
  auto fingerprint = repo.fingerprint().value();
  clock.advance(1000);
  ASSERT_TRUE(repo.set_template(meeting_a, "sales-call"));
  auto after = repo.get(meeting_a).value();
  before->template_name = "sales-call";
  EXPECT_EQ(after, before);
  EXPECT_EQ(repo.fingerprint().value(), fingerprint);
}

TEST_F(BriefsTest, AbsentModelOrAgentClearsTheOldOne) {
  ASSERT_TRUE(repo.upsert_body(meeting_a, "body", "model-x", "Claude"));
  ASSERT_TRUE(repo.upsert_body(meeting_a, "body 2", std::nullopt, std::nullopt));
  auto row = repo.get(meeting_a).value();
  EXPECT_EQ(row->model, std::nullopt);
  EXPECT_EQ(row->agent_name, std::nullopt);
  EXPECT_EQ(row->body, "body 2");
}

TEST_F(BriefsTest, UnknownMeetingIsRefusedByTheDatabase) {
  for (auto write : {+[](BriefRepo& r) { return r.upsert_body("no-meeting", "b", std::nullopt, std::nullopt); },
                     +[](BriefRepo& r) { return r.set_template("no-meeting", "t"); }}) {
    auto done = write(repo);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().is(Error::Kind::Sqlite));
  }
  EXPECT_EQ(repo.fingerprint().value(), BriefFingerprint(0, std::nullopt));
}

}  // namespace
}  // namespace qarn_core::repo
