#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/core.h>

#include "qarn_core/repo/agents.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

constexpr std::int64_t kNow = 1'000'000;

class HandoffClaims : public ::testing::Test {
 protected:
  HandoffClaims() : db_(testing::open_fresh(dir_)), repo_(db_) {}

  std::string ready_job() {
    auto made = repo_.create_once({.kind = HandoffKind::handoff, .executor = Executor::laptop}, new_id()).value();
    EXPECT_TRUE(repo_.mark_ready(made.job.id, 1));
    return made.job.id;
  }
  void raw(const std::string& sql, Params params = {}) {
    auto done = db_.with_conn([&](Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << done.error().debug();
  }
  HandoffJob reload(const std::string& id) { return repo_.get(id).value().value(); }
  Claim claim(const std::string& id, std::string_view holder, const ClaimToken& token, std::int64_t now,
              std::int64_t until) {
    auto claimed = repo_.claim(id, holder, token, now, until);
    EXPECT_TRUE(claimed) << claimed.error().debug();
    return std::move(claimed).value();
  }
  Finish finish(const std::string& id, HandoffState target, const ClaimToken& token, std::int64_t now) {
    auto finished = repo_.finish_claimed(id, target, "Pellam", token, now);
    EXPECT_TRUE(finished) << finished.error().debug();
    return std::move(finished).value();
  }

  TempDir dir_;
  Db db_;
  HandoffRepo repo_;
  ClaimToken mine_;
  ClaimToken theirs_;
};

TEST_F(HandoffClaims, ClaimingAReadyJobStoresHolderLeaseAndToken) {
  auto id = ready_job();
  auto claimed = claim(id, "Pellam", mine_, kNow, kNow + 60'000);
  EXPECT_EQ(claimed.outcome, Claim::Claimed);
  EXPECT_EQ(claimed.previous_holder, std::nullopt);
  EXPECT_EQ(claimed.job.state, HandoffState::claimed);
  EXPECT_EQ(claimed.job.lease_holder, "Pellam");
  EXPECT_EQ(claimed.job.lease_until, kNow + 60'000);
  EXPECT_EQ(claimed.job.claim_token, mine_);
  EXPECT_EQ(claimed.job.ready_at, 1);
}

TEST_F(HandoffClaims, RenewingKeepsTheFirstHolderAndMovesTheLeaseEnd) {
  auto id = ready_job();
  claim(id, "Pellam", mine_, kNow, kNow + 60'000);
  auto renewed = claim(id, "Someone", mine_, kNow + 10, kNow + 30'000);
  EXPECT_EQ(renewed.outcome, Claim::Claimed);
  EXPECT_EQ(renewed.previous_holder, std::nullopt);
  EXPECT_EQ(renewed.job.lease_holder, "Pellam");
  EXPECT_EQ(renewed.job.lease_until, kNow + 30'000);
}

TEST_F(HandoffClaims, AnotherTokenIsRefusedWhileTheLeaseRunsAndTakesOverOnceItEnds) {
  auto id = ready_job();
  claim(id, "Pellam", mine_, kNow, kNow + 60'000);
  auto before = reload(id);

  auto refused = claim(id, "Tovik", theirs_, kNow + 59'999, kNow + 120'000);
  EXPECT_EQ(refused.outcome, Claim::HeldByOther);
  EXPECT_EQ(reload(id).updated_at, before.updated_at);
  EXPECT_EQ(reload(id).claim_token, mine_);

  // A lease that ends exactly now has lapsed.
  auto taken = claim(id, "Tovik", theirs_, kNow + 60'000, kNow + 120'000);
  EXPECT_EQ(taken.outcome, Claim::Claimed);
  EXPECT_EQ(taken.previous_holder, "Pellam");
  EXPECT_EQ(taken.job.lease_holder, "Tovik");
  EXPECT_EQ(taken.job.claim_token, theirs_);
}

TEST_F(HandoffClaims, AClaimWithoutALeaseEndIsTakenOver) {
  auto id = ready_job();
  raw("UPDATE handoff_jobs SET state = 'claimed', lease_holder = 'Pellam', lease_until = NULL, claim_token = 'old' "
      "WHERE id = ?1",
      {id});
  auto taken = claim(id, "Tovik", theirs_, kNow, kNow + 1);
  EXPECT_EQ(taken.outcome, Claim::Claimed);
  EXPECT_EQ(taken.previous_holder, "Pellam");
}

TEST_F(HandoffClaims, OnlyReadyOrClaimedJobsCanBeClaimed) {
  for (std::string_view state : {"waiting", "done", "failed", "cancelled", "paused"}) {
    SCOPED_TRACE(state);
    auto id = ready_job();
    raw("PRAGMA ignore_check_constraints = ON");
    raw("UPDATE handoff_jobs SET state = ?2 WHERE id = ?1", {id, state});
    auto refused = claim(id, "Pellam", mine_, kNow, kNow + 1);
    EXPECT_EQ(refused.outcome, Claim::NotClaimable);
    EXPECT_EQ(reload(id).state.text(), state);
  }
  auto missing = repo_.claim("01JMISSING", "Pellam", mine_, kNow, kNow + 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found: handoff job 01JMISSING");
}

TEST_F(HandoffClaims, FinishingWithTheTokenEndsTheClaimAndRepeatsAsAlreadyFinished) {
  auto id = ready_job();
  claim(id, "Someone", mine_, kNow, kNow + 60'000);
  auto finished = finish(id, HandoffState::done, mine_, kNow + 1);
  EXPECT_EQ(finished.outcome, Finish::Finished);
  EXPECT_EQ(finished.job.state, HandoffState::done);
  EXPECT_EQ(finished.job.completed_by, "Pellam");
  EXPECT_EQ(finished.job.lease_holder, "Pellam");
  EXPECT_EQ(finished.job.lease_until, std::nullopt);
  EXPECT_EQ(finished.job.claim_token, std::nullopt);

  EXPECT_EQ(finish(id, HandoffState::done, theirs_, kNow + 2).outcome, Finish::AlreadyFinished);
  auto other_end = repo_.finish_claimed(id, HandoffState::failed, "Pellam", mine_, kNow + 2);
  ASSERT_FALSE(other_end);
  EXPECT_EQ(other_end.error().message(), "invalid: a hand-off job cannot move from `done` to `failed`");

  // The finished job keeps its deduplication key.
  auto again = repo_.create_once({.kind = HandoffKind::handoff, .executor = Executor::laptop},
                                 db_.with_conn([&](Conn& conn) {
                                      return conn.query_opt_text("SELECT dedup_key FROM handoff_jobs WHERE id = ?1",
                                                                 {id});
                                    })
                                     .value()
                                     .value());
  EXPECT_EQ(again->created, false);
}

TEST_F(HandoffClaims, FinishingWithoutTheHoldingToken) {
  auto ready = ready_job();
  EXPECT_EQ(finish(ready, HandoffState::done, mine_, kNow).outcome, Finish::NotHeld);

  auto held = ready_job();
  claim(held, "Tovik", theirs_, kNow, kNow + 60'000);
  EXPECT_EQ(finish(held, HandoffState::done, mine_, kNow).outcome, Finish::HeldByOther);
  EXPECT_EQ(finish(held, HandoffState::failed, mine_, kNow + 60'000).outcome, Finish::NotHeld);
  EXPECT_EQ(reload(held).state, HandoffState::claimed);
}

TEST_F(HandoffClaims, TheHolderMayFinishAfterItsLeaseLapsed) {
  auto id = ready_job();
  claim(id, "Pellam", mine_, kNow, kNow + 10);
  EXPECT_EQ(finish(id, HandoffState::failed, mine_, kNow + 1'000'000).outcome, Finish::Finished);
  EXPECT_EQ(reload(id).state, HandoffState::failed);
}

TEST_F(HandoffClaims, FinishRefusesTargetsOtherThanDoneOrFailedAndWaitingJobs) {
  auto id = ready_job();
  for (const auto& target : {HandoffState(HandoffState::cancelled), HandoffState(HandoffState::ready),
                             HandoffState::from_text("paused")}) {
    auto refused = repo_.finish_claimed(id, target, "Pellam", mine_, kNow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              fmt::format("invalid: a hand-off job cannot be completed as `{}`", target.text()));
  }
  auto waiting = repo_.create_once({.kind = HandoffKind::handoff, .executor = Executor::laptop}, "w").value();
  auto refused = repo_.finish_claimed(waiting.job.id, HandoffState::done, "Pellam", mine_, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid: a hand-off job cannot move from `waiting` to `done`");
  auto missing = repo_.finish_claimed("01JMISSING", HandoffState::done, "Pellam", mine_, kNow);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(Error::Kind::NotFound));
}

TEST_F(HandoffClaims, ClaimIsFreeFollowsTheLease) {
  auto id = ready_job();
  EXPECT_TRUE(claim_is_free(reload(id), std::nullopt, kNow));
  claim(id, "Pellam", mine_, kNow, kNow + 100);
  auto job = reload(id);
  EXPECT_FALSE(claim_is_free(job, std::nullopt, kNow + 99));
  EXPECT_FALSE(claim_is_free(job, theirs_, kNow + 99));
  EXPECT_TRUE(claim_is_free(job, mine_, kNow + 99));
  EXPECT_TRUE(claim_is_free(job, std::nullopt, kNow + 100));
  finish(id, HandoffState::done, mine_, kNow);
  EXPECT_FALSE(claim_is_free(reload(id), mine_, kNow));
}

// Two processes, each with its own connection, claim one ready job at the
// same moment: the transaction around each decision lets exactly one win.
// The parent holds no open connection while it forks, so neither child
// inherits SQLite's per-process lock bookkeeping.
TEST(HandoffClaimRace, TwoProcessesClaimingOneJobGetOneClaimAndOneRefusal) {
  TempDir dir;
  std::string id;
  {
    auto db = testing::open_fresh(dir);
    HandoffRepo repo(db);
    id = repo.create_once({.kind = HandoffKind::handoff, .executor = Executor::laptop}, "k").value().job.id;
    ASSERT_TRUE(repo.mark_ready(id, 1));
  }
  int go[2];
  ASSERT_EQ(::pipe(go), 0);

  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      auto db = Db::open(dir / "corvane.db");
      if (!db) ::_exit(10);
      char byte;
      // Both block here until the parent closes its end.
      if (::read(go[0], &byte, 1) != 0) ::_exit(11);
      auto claimed = HandoffRepo(*db).claim(id, fmt::format("agent-{}", i), ClaimToken(), kNow, kNow + 60'000);
      if (!claimed) ::_exit(12);
      ::_exit(claimed->outcome == Claim::Claimed ? 0 : claimed->outcome == Claim::HeldByOther ? 1 : 13);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);

  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    codes.push_back(WEXITSTATUS(status));
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{0, 1}));
  auto db = testing::open_fresh(dir);
  auto job = HandoffRepo(db).get(id).value().value();
  EXPECT_EQ(job.state, HandoffState::claimed);
  EXPECT_TRUE(job.lease_holder == "agent-0" || job.lease_holder == "agent-1");
}

}  // namespace
}  // namespace qarn_core::repo
