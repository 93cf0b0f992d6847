#include <gtest/gtest.h>

#include <fmt/core.h>

#include "qarn_core/repo/agents.hpp"
#include "qarn_core/time/clock.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

class HandoffJobs : public ::testing::Test {
 protected:
  HandoffJobs() : db_(testing::open_fresh(dir_)), repo_(db_) {}

  HandoffJob file(const std::string& key, Executor executor = Executor::laptop,
                  std::optional<std::string> agent = "Pellam") {
    auto made = repo_.create_once({.meeting_id = "m1",
                                   .kind = HandoffKind::handoff,
                                   .agent_name = std::move(agent),
                                   .executor = executor,
                                   .payload = R"({"a":1})"},
                                  key);
    EXPECT_TRUE(made) << made.error().debug();
    return made->job;
  }
  HandoffJob reload(const std::string& id) { return repo_.get(id).value().value(); }
  // Sets columns directly, the way another device's sync or an older build
  // would leave them.
  void raw(const std::string& sql, Params params = {}) {
    auto done = db_.with_conn([&](Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << done.error().debug();
  }
  void put_state(const std::string& id, std::string_view state) {
    raw("UPDATE handoff_jobs SET state = ?2 WHERE id = ?1", {id, state});
  }
  std::vector<std::string> ids(const Result<std::vector<HandoffJob>>& jobs) {
    EXPECT_TRUE(jobs) << jobs.error().debug();
    std::vector<std::string> out;
    for (const auto& job : *jobs) out.push_back(job.id);
    return out;
  }

  TempDir dir_;
  Db db_;
  HandoffRepo repo_;
};

TEST_F(HandoffJobs, CreateOnceFilesAWaitingJobAndReturnsItForTheSameKey) {
  auto before = now_ms();
  auto first = repo_.create_once(
      {.meeting_id = "m1", .kind = HandoffKind::handoff, .agent_name = "Pellam", .executor = Executor::tovik_core,
       .payload = "{}"},
      "handoff:m1");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->created);
  const auto& job = first->job;
  EXPECT_EQ(job.id.size(), 26u);
  EXPECT_EQ(job.meeting_id, "m1");
  EXPECT_EQ(job.kind, HandoffKind::handoff);
  EXPECT_EQ(job.executor.text(), "tovik-core");
  EXPECT_EQ(job.state, HandoffState::waiting);
  EXPECT_EQ(job.ready_at, std::nullopt);
  EXPECT_EQ(job.payload, "{}");
  ASSERT_TRUE(job.created_at);
  EXPECT_GE(*job.created_at, before);
  EXPECT_EQ(job.updated_at, job.created_at);
  EXPECT_EQ(job.claim_token, std::nullopt);

  auto second = repo_.create_once(
      {.meeting_id = "other", .kind = HandoffKind::correction, .agent_name = "Tovik", .executor = Executor::brumvel},
      "handoff:m1");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->job.id, job.id);
  EXPECT_EQ(second->job.agent_name, "Pellam");
  EXPECT_EQ(second->job.kind, HandoffKind::handoff);
}

TEST_F(HandoffJobs, CancellingGivesTheKeyUpSoTheNextFilingMakesANewJob) {
  auto first = file("k");
  ASSERT_TRUE(repo_.set_state(first.id, HandoffState::cancelled));
  auto again = repo_.create_once({.kind = HandoffKind::handoff, .executor = Executor::laptop}, "k");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->created);
  EXPECT_NE(again->job.id, first.id);
  EXPECT_EQ(reload(first.id).state, HandoffState::cancelled);
}

TEST_F(HandoffJobs, CreateOnceRefusesUnknownValuesAndWritesNothing) {
  auto kind = repo_.create_once({.kind = HandoffKind::from_text("summary"), .executor = Executor::laptop}, "k");
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().message(), "invalid: unknown hand-off kind");
  auto executor = repo_.create_once({.kind = HandoffKind::handoff, .executor = Executor::from_text("Laptop")}, "k");
  ASSERT_FALSE(executor);
  EXPECT_EQ(executor.error().message(), "invalid: unknown hand-off executor");
  EXPECT_TRUE(ids(repo_.list(std::nullopt, std::nullopt)).empty());
}

TEST_F(HandoffJobs, TransitionsFollowTheTable) {
  struct Case {
    std::string_view from;
    HandoffState to;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"waiting", HandoffState::ready, true},       {"claimed", HandoffState::ready, true},
      {"failed", HandoffState::ready, true},        {"ready", HandoffState::ready, false},
      {"done", HandoffState::ready, false},         {"cancelled", HandoffState::ready, false},
      {"ready", HandoffState::claimed, true},       {"waiting", HandoffState::claimed, false},
      {"claimed", HandoffState::done, true},        {"ready", HandoffState::done, false},
      {"claimed", HandoffState::failed, true},      {"done", HandoffState::failed, false},
      {"waiting", HandoffState::cancelled, true},   {"ready", HandoffState::cancelled, true},
      {"claimed", HandoffState::cancelled, false},  {"done", HandoffState::cancelled, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} -> {}", c.from, c.to.text()));
    auto job = file(new_id());
    put_state(job.id, c.from);
    auto moved = repo_.set_state(job.id, c.to);
    if (c.allowed) {
      ASSERT_TRUE(moved) << moved.error().debug();
      EXPECT_EQ(reload(job.id).state, c.to);
    } else {
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().message(),
                fmt::format("invalid: a hand-off job cannot move from `{}` to `{}`", c.from, c.to.text()));
      EXPECT_EQ(reload(job.id).state.text(), c.from);
    }
  }
}

TEST_F(HandoffJobs, NothingMovesAJobToWaitingOrToAnUnknownState) {
  auto job = file("k");
  for (const auto& target : {HandoffState(HandoffState::waiting), HandoffState::from_text("paused")}) {
    auto moved = repo_.set_state(job.id, target);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message(), fmt::format("invalid: a hand-off job cannot move to `{}`", target.text()));
  }
}

TEST_F(HandoffJobs, TransitionOfAMissingJobIsNotFound) {
  auto moved = repo_.set_state("01JMISSING", HandoffState::done);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().is(Error::Kind::NotFound));
  EXPECT_EQ(moved.error().text(), "handoff job 01JMISSING");
}

TEST_F(HandoffJobs, ReadyTimeIsTheGivenOneOrKeptOrNow) {
  auto failed = file("a");
  put_state(failed.id, "failed");
  raw("UPDATE handoff_jobs SET claim_token = 'T' WHERE id = ?1", {failed.id});
  ASSERT_TRUE(repo_.mark_ready(failed.id, 1234));
  auto readied = reload(failed.id);
  EXPECT_EQ(readied.ready_at, 1234);
  EXPECT_EQ(readied.claim_token, std::nullopt);

  auto kept = file("b");
  raw("UPDATE handoff_jobs SET state = 'claimed', ready_at = 77, claim_token = 'T' WHERE id = ?1", {kept.id});
  ASSERT_TRUE(repo_.set_state(kept.id, HandoffState::ready));
  EXPECT_EQ(reload(kept.id).ready_at, 77);
  EXPECT_EQ(reload(kept.id).claim_token, std::nullopt);

  auto fresh = file("c");
  auto before = now_ms();
  ASSERT_TRUE(repo_.set_state(fresh.id, HandoffState::ready));
  ASSERT_TRUE(reload(fresh.id).ready_at);
  EXPECT_GE(*reload(fresh.id).ready_at, before);
}

TEST_F(HandoffJobs, ATransitionLeavesTheLeaseColumnsAlone) {
  auto job = file("k");
  raw("UPDATE handoff_jobs SET state = 'claimed', lease_holder = 'Pellam', lease_until = 50, completed_by = 'x', "
      "claim_token = 'T' WHERE id = ?1",
      {job.id});
  ASSERT_TRUE(repo_.set_state(job.id, HandoffState::ready));
  auto after = reload(job.id);
  EXPECT_EQ(after.lease_holder, "Pellam");
  EXPECT_EQ(after.lease_until, 50);
  EXPECT_EQ(after.completed_by, "x");
}

TEST_F(HandoffJobs, AStateFromANewerBuildReadsAndIsNeverMovedOrWritten) {
  auto job = file("k");
  raw("PRAGMA ignore_check_constraints = ON");
  raw("UPDATE handoff_jobs SET state = 'paused', kind = 'summary', executor = '' WHERE id = ?1", {job.id});
  raw("PRAGMA ignore_check_constraints = OFF");

  auto read = reload(job.id);
  EXPECT_FALSE(read.state.is_known());
  EXPECT_EQ(read.state.text(), "paused");
  EXPECT_EQ(read.kind.text(), "summary");
  EXPECT_FALSE(read.executor.is_known());
  EXPECT_EQ(read.executor.text(), "");

  auto moved = repo_.mark_ready(job.id, 1);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "invalid: a hand-off job cannot move from `paused` to `ready`");

  auto listed = repo_.list(HandoffState::from_text("paused"), std::nullopt);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "invalid: unknown hand-off state");
  auto rerouted = repo_.reroute(job.id, "Tovik", Executor::from_text("desk"));
  ASSERT_FALSE(rerouted);
  EXPECT_EQ(rerouted.error().message(), "invalid: unknown hand-off executor");
}

TEST_F(HandoffJobs, AnEnumerationColumnThatIsNotTextFailsTheRead) {
  auto job = file("k");
  raw("PRAGMA ignore_check_constraints = ON");
  // The column's TEXT affinity turns numbers into text, so a blob and bytes
  // that are not UTF-8 are what a damaged or foreign row can hold.
  for (std::string value : {"X'FF'", "CAST(X'C328' AS TEXT)"}) {
    SCOPED_TRACE(value);
    raw("UPDATE handoff_jobs SET state = " + value + " WHERE id = ?1", {job.id});
    auto read = repo_.get(job.id);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is(Error::Kind::Sqlite));
  }
}

TEST_F(HandoffJobs, ListFiltersByStateAndAgentIgnoringCase) {
  auto a = file("a", Executor::laptop, "Pellam");
  auto b = file("b", Executor::laptop, "Tovik");
  auto c = file("c", Executor::laptop, std::nullopt);
  ASSERT_TRUE(repo_.mark_ready(b.id, 20));
  ASSERT_TRUE(repo_.mark_ready(a.id, 10));

  EXPECT_EQ(ids(repo_.list(std::nullopt, std::nullopt)), (std::vector{a.id, b.id, c.id}));
  EXPECT_EQ(ids(repo_.list(std::nullopt, "pellam")), (std::vector{a.id}));
  EXPECT_EQ(ids(repo_.list(HandoffState::ready, std::nullopt)), (std::vector{a.id, b.id}));
  EXPECT_EQ(ids(repo_.list(HandoffState::waiting, "PELLAM")), std::vector<std::string>{});
}

TEST_F(HandoffJobs, ClaimableListsReadyJobsAndLapsedClaimsOfOneExecutor) {
  auto ready = file("ready");
  ASSERT_TRUE(repo_.mark_ready(ready.id, 5));
  auto lapsed_now = file("lapsed");
  raw("UPDATE handoff_jobs SET state = 'claimed', ready_at = 1, lease_until = 1000 WHERE id = ?1", {lapsed_now.id});
  auto running = file("running");
  raw("UPDATE handoff_jobs SET state = 'claimed', lease_until = 1001 WHERE id = ?1", {running.id});
  auto endless = file("endless");
  raw("UPDATE handoff_jobs SET state = 'claimed', ready_at = 3 WHERE id = ?1", {endless.id});
  auto elsewhere = file("elsewhere", Executor::brumvel);
  ASSERT_TRUE(repo_.mark_ready(elsewhere.id, 2));
  file("waiting");

  EXPECT_EQ(ids(repo_.claimable_for(Executor::laptop, 1000)), (std::vector{lapsed_now.id, endless.id, ready.id}));
  EXPECT_EQ(ids(repo_.claimable_for(Executor::brumvel, 1000)), (std::vector{elsewhere.id}));
}

TEST_F(HandoffJobs, RerouteChangesOnlyWaitingJobs) {
  auto waiting = file("a");
  ASSERT_EQ(repo_.reroute(waiting.id, std::nullopt, Executor::brumvel), true);
  EXPECT_EQ(reload(waiting.id).agent_name, std::nullopt);
  EXPECT_EQ(reload(waiting.id).executor, Executor::brumvel);

  auto ready = file("b");
  ASSERT_TRUE(repo_.mark_ready(ready.id, 1));
  EXPECT_EQ(repo_.reroute(ready.id, "Tovik", Executor::brumvel), false);
  EXPECT_EQ(reload(ready.id).agent_name, "Pellam");
  EXPECT_EQ(reload(ready.id).executor, Executor::laptop);
  EXPECT_EQ(repo_.reroute("01JMISSING", "Tovik", Executor::brumvel), false);
}

TEST_F(HandoffJobs, DueListsReadyMeetingsUntilCleared) {
  std::string ready, later, processing;
  db_.with_conn([&](Conn& conn) {
    ready = testing::insert_meeting(conn, "ready");
    later = testing::insert_meeting(conn, "ready");
    processing = testing::insert_meeting(conn, "processing");
  });
  raw("INSERT INTO handoff_due (meeting_id, finished_at) VALUES (?1, 20), (?2, 10), (?3, 5)",
      {later, ready, processing});

  EXPECT_EQ(repo_.due().value(), (std::vector<DueHandoff>{{ready, 10}, {later, 20}}));
  ASSERT_TRUE(repo_.clear_due(ready));
  ASSERT_TRUE(repo_.clear_due("no-such-meeting"));
  EXPECT_EQ(repo_.due().value(), (std::vector<DueHandoff>{{later, 20}}));
}

TEST(ClaimTokens, PresentedTokensAreTrimmedAndEmptyOnesAreNone) {
  EXPECT_EQ(ClaimToken::presented("  abc\t\n")->text(), "abc");
  EXPECT_EQ(ClaimToken::presented("\u3000abc\u00a0")->text(), "abc");
  EXPECT_EQ(ClaimToken::presented(" \u2003 "), std::nullopt);
  EXPECT_EQ(ClaimToken::presented(""), std::nullopt);
  ClaimToken a, b;
  EXPECT_EQ(a.text().size(), 26u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qarn_core::repo
