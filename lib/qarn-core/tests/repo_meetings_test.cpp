#include "qarn_core/repo/meetings.hpp"

#include <gtest/gtest.h>

#include "qarn_core/repo/organize.hpp"
#include "qarn_core/time/clock.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

class MeetingRepoTest : public ::testing::Test {
 protected:
  std::string make(std::int64_t started_at, std::optional<std::string> collection = std::nullopt) {
    return repo().create({.started_at = started_at, .source = Source::zoom, .origin_device = "dev",
                          .collection_id = std::move(collection)})
        .value()
        .id;
  }
  MeetingRepo repo() const { return MeetingRepo(db_); }
  Meeting read(const std::string& id) const { return repo().get(id).value().value(); }
  void run(const std::string& sql) {
    ASSERT_TRUE(db_.with_conn([&](Conn& conn) { return conn.exec_script(sql); })) << sql;
  }
  std::int64_t count(const std::string& sql) const {
    return db_.with_conn([&](Conn& conn) { return conn.query_int64(sql); }).value();
  }

  TempDir dir_;
  Db db_ = testing::open_fresh(dir_);
};

std::vector<std::string> ids_of(const auto& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

TEST_F(MeetingRepoTest, CreateStartsARecordingMeetingThatReadsBackUnchanged) {
  auto before = now_ms();
  auto made = repo()
                  .create({.title = "Standup", .started_at = 5000, .source = Source::imported_recording,
                           .origin_device = "laptop", .collection_id = "col_work"})
                  .value();
  EXPECT_EQ(made.id.size(), 26u);
  EXPECT_EQ(made.status, Status::recording);
  EXPECT_FALSE(made.ended_at || made.duration_ms || made.engine || made.error);
  EXPECT_GE(*made.created_at, before);
  EXPECT_LE(*made.updated_at - *made.created_at, 5);
  EXPECT_EQ(read(made.id), made);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings WHERE source = 'imported:recording' AND starred = 0 AND tags IS NULL"),
            1);
}

TEST_F(MeetingRepoTest, CreateWithUnknownCollectionStoresNothing) {
  auto made = repo().create({.started_at = 1, .source = Source::zoom, .origin_device = "d", .collection_id = "nope"});
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is(Error::Kind::Sqlite));
  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings"), 0);
}

TEST_F(MeetingRepoTest, GetOfUnknownIdIsAbsent) { EXPECT_EQ(repo().get("01J00000000000000000000000").value(), std::nullopt); }

TEST_F(MeetingRepoTest, ListFiltersAndOrdersNewestFirst) {
  auto a = make(1000);
  auto b = make(2000, "col_work");
  auto c = make(2000);
  auto d = make(3000, "col_work");
  auto tie = c > b ? std::vector<std::string>{c, b} : std::vector<std::string>{b, c};

  struct Case {
    MeetingQuery query;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {{}, {d, tie[0], tie[1], a}},
      {{.since = 2000}, {d, tie[0], tie[1]}},
      {{.until = 2000}, {a}},
      {{.since = 1000, .until = 3000}, {tie[0], tie[1], a}},
      {{.collection_id = "col_work"}, {d, b}},
      {{.limit = 0}, {}},
      {{.limit = 2}, {d, tie[0]}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(repo().list(c.query).value()), c.expected);
}

TEST_F(MeetingRepoTest, ListByStatusGivesUnfinishedMeetingsOldestFirst) {
  auto late = make(3000);
  auto early = make(1000);
  auto done = make(2000);
  ASSERT_TRUE(repo().set_status(early, Status::processing, std::nullopt));
  ASSERT_TRUE(repo().set_status(done, Status::ready, std::nullopt));
  EXPECT_TRUE(repo().list_by_status({}).value().empty());
  EXPECT_EQ(ids_of(repo().list_by_status({Status::recording, Status::processing}).value()),
            (std::vector<std::string>{early, late}));
  EXPECT_EQ(ids_of(repo().list_by_status({Status::ready}).value()), std::vector<std::string>{done});
}

TEST_F(MeetingRepoTest, SetStatusReplacesTheErrorText) {
  auto id = make(1);
  ASSERT_TRUE(repo().set_status(id, Status::failed, "engine crashed"));
  EXPECT_EQ(read(id).error, "engine crashed");
  EXPECT_EQ(read(id).status, Status::failed);
  ASSERT_TRUE(repo().set_status(id, Status::processing, std::nullopt));
  EXPECT_EQ(read(id).error, std::nullopt);
}

TEST_F(MeetingRepoTest, UpdatesOfAnUnknownMeetingAreNotFound) {
  const std::string id = "01J00000000000000000000000";
  std::vector<Result<void>> results = {
      repo().set_engine(id, "cpu"),
      repo().set_status(id, Status::ready, std::nullopt),
      repo().set_finished(id, 5),
      repo().set_collection(id, std::nullopt),
      repo().set_ended(id, 1, 1),
      repo().set_title(id, "t"),
      repo().write_agent_summary(id, "t", {}, std::nullopt),
  };
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::not_found("meeting " + id));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM handoff_due"), 0);
}

TEST_F(MeetingRepoTest, SingleColumnUpdatesStampUpdatedAt) {
  auto id = make(1);
  run("UPDATE meetings SET updated_at = 0");
  ASSERT_TRUE(repo().set_engine(id, "parakeet"));
  ASSERT_TRUE(repo().set_ended(id, 9000, 8000));
  auto m = read(id);
  EXPECT_EQ(m.engine, "parakeet");
  EXPECT_EQ(m.ended_at, 9000);
  EXPECT_EQ(m.duration_ms, 8000);
  EXPECT_GT(*m.updated_at, 0);
}

TEST_F(MeetingRepoTest, SetFinishedFilesOneDueRowAndMovesItOnARerun) {
  auto id = make(1);
  ASSERT_TRUE(repo().set_status(id, Status::failed, "boom"));
  ASSERT_TRUE(repo().set_finished(id, 100));
  ASSERT_TRUE(repo().set_finished(id, 200));
  auto m = read(id);
  EXPECT_EQ(m.status, Status::ready);
  EXPECT_EQ(m.error, std::nullopt);
  EXPECT_EQ(m.updated_at, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM handoff_due"), 1);
  EXPECT_EQ(count("SELECT finished_at FROM handoff_due"), 200);
}

TEST_F(MeetingRepoTest, SetTitleTrimsAndClearsBlankTitles) {
  auto id = make(1);
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> stored;
  };
  std::vector<Case> cases = {{"  Weekly sync \t", "Weekly sync"}, {"   ", std::nullopt}, {"x", "x"}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    ASSERT_TRUE(repo().set_title(id, c.given));
    EXPECT_EQ(read(id).title, c.stored);
  }
}

// A title stored with controls (an older library, another device) reads on
// one line and clean, in both records, and renaming to what is read works.
TEST_F(MeetingRepoTest, AStoredTitleWithControlsReadsCleanAndCanBeRenamedAsShown) {
  auto id = make(1);
  run("UPDATE meetings SET title = 'Esc ' || char(27) || '[2J bell' || char(7) || char(10) || 'Line two' "
      "WHERE id = '" + id + "'");
  EXPECT_EQ(read(id).title, "Esc [2J bell Line two");
  EXPECT_EQ(repo().list({}).value().at(0).title, "Esc [2J bell Line two");
  EXPECT_TRUE(OrganizeRepo(db_).rename(id, *read(id).title));
  EXPECT_EQ(count("SELECT count(*) FROM meetings WHERE title = 'Esc [2J bell Line two'"), 1);
  run("UPDATE meetings SET title = char(7) || char(27) WHERE id = '" + id + "'");
  EXPECT_EQ(read(id).title, std::nullopt);
}

TEST_F(MeetingRepoTest, SetCollectionChecksTheCollectionFirst) {
  auto id = make(1, "col_work");
  ASSERT_TRUE(repo().set_collection(id, "col_personal"));
  EXPECT_EQ(read(id).collection_id, "col_personal");
  ASSERT_TRUE(repo().set_collection(id, std::nullopt));
  EXPECT_EQ(read(id).collection_id, std::nullopt);

  for (const std::string& meeting : {id, std::string("01J00000000000000000000000")}) {
    auto r = repo().set_collection(meeting, "col_gone");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::invalid("no collection col_gone"));
  }
}

TEST_F(MeetingRepoTest, SummaryFieldsReadTopicsLeniently) {
  auto id = make(1);
  EXPECT_EQ(repo().summary_fields("01J00000000000000000000000").value(), std::nullopt);
  EXPECT_EQ(repo().summary_fields(id).value(), SummaryFields{});
  run("UPDATE meetings SET topics = '{\"a\":1}'");
  auto broken = repo().summary_fields(id);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is(Error::Kind::Json));
}

TEST_F(MeetingRepoTest, WriteAgentSummaryWritesEveryFieldAndKeepsTheCollection) {
  auto id = make(1, "col_work");
  ASSERT_TRUE(repo().write_agent_summary(id, "Planning", {.summary_md = "# Notes", .summary_agent = "Pellam"},
                                         std::nullopt));
  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings WHERE topics = '[]'"), 1);
  auto m = read(id);
  EXPECT_EQ(m.title, "Planning");
  EXPECT_EQ(m.collection_id, "col_work");
  EXPECT_EQ(repo().summary_fields(id).value(),
            (SummaryFields{.summary_md = "# Notes", .summary_agent = "Pellam", .topics = {}}));

  SummaryFields next{.format_label = "brief", .topics = {"roadmap", "hiring"}};
  ASSERT_TRUE(repo().write_agent_summary(id, "Planning 2", next, "col_personal"));
  EXPECT_EQ(repo().summary_fields(id).value(), next);
  EXPECT_EQ(read(id).collection_id, "col_personal");

  auto refused = repo().write_agent_summary(id, "Other", {}, "col_gone");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::invalid("no collection col_gone"));
  EXPECT_EQ(read(id).title, "Planning 2");
}

TEST_F(MeetingRepoTest, UnknownSourceReadsAsUnknownButUnknownStatusFailsTheRead) {
  auto id = make(1);
  run("UPDATE meetings SET source = 'webex'");
  EXPECT_EQ(read(id).source, Source::unknown);
  EXPECT_EQ(repo().list({}).value().at(0).source, Source::unknown);
  EXPECT_EQ(parse_source("webex").error(), Error::invalid("unknown Source `webex`"));

  // The table's CHECK keeps unknown statuses out; a row from a newer build
  // with a wider CHECK is simulated by switching the check off.
  run("PRAGMA ignore_check_constraints = ON; UPDATE meetings SET status = 'archived'");
  auto got = repo().get(id);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(Error::Kind::Sqlite));
  EXPECT_NE(got.error().message().find("unknown Status `archived`"), std::string::npos);
  EXPECT_FALSE(repo().list({}));
}

TEST_F(MeetingRepoTest, SourceOrStatusStoredAsAnotherTypeFailsTheRead) {
  auto id = make(1);
  // A number written to these TEXT columns is stored as text; a blob stays one.
  for (const char* damage : {"UPDATE meetings SET source = CAST('zoom' AS BLOB)",
                             "PRAGMA ignore_check_constraints = ON; UPDATE meetings SET status = CAST('ready' AS BLOB)"}) {
    SCOPED_TRACE(damage);
    run("PRAGMA ignore_check_constraints = OFF; UPDATE meetings SET source = 'zoom', status = 'ready'");
    run(damage);
    auto got = repo().get(id);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(Error::Kind::Sqlite));
    EXPECT_FALSE(repo().list({}));
  }
}

TEST_F(MeetingRepoTest, EnumTextsRoundTripExactly) {
  for (auto s : {Status::recording, Status::processing, Status::ready, Status::failed})
    EXPECT_EQ(parse_status(to_text(s)).value(), s);
  for (auto s : {Source::teams, Source::zoom, Source::meet, Source::browser, Source::phone, Source::in_person,
                 Source::import, Source::imported_recording, Source::always_on, Source::unknown})
    EXPECT_EQ(parse_source(to_text(s)).value(), s);
  EXPECT_EQ(parse_status("Ready").error(), Error::invalid("unknown Status `Ready`"));
  EXPECT_EQ(to_text(Source::imported_recording), "imported:recording");
}

TEST_F(MeetingRepoTest, SecondHandleSeesCommitsThroughDataVersion) {
  auto other = testing::open_fresh(dir_);
  auto id = make(1);
  auto seen = other.data_version().value();
  ASSERT_TRUE(repo().set_title(id, "From the app"));
  EXPECT_NE(other.data_version().value(), seen);
  EXPECT_EQ(MeetingRepo(other).get(id).value()->title, "From the app");

  seen = db_.data_version().value();
  ASSERT_TRUE(MeetingRepo(other).set_engine(id, "gpu"));
  EXPECT_NE(db_.data_version().value(), seen);
  EXPECT_EQ(read(id).engine, "gpu");
}

}  // namespace
}  // namespace qarn_core::repo
