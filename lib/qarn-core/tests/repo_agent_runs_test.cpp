#include <gtest/gtest.h>

#include <fmt/core.h>

#include "qarn_core/repo/agent_runs.hpp"
#include "qarn_core/time/clock.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

class AgentRuns : public ::testing::Test {
 protected:
  AgentRuns() : db_(testing::open_fresh(dir_)), runs_(db_), actions_(db_) {}

  std::int64_t count(std::string_view table) {
    return db_.with_conn([&](Conn& conn) { return conn.query_int64(fmt::format("SELECT COUNT(*) FROM {}", table)); })
        .value();
  }
  void raw(const std::string& sql, Params params = {}) {
    auto done = db_.with_conn([&](Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << done.error().debug();
  }

  TempDir dir_;
  Db db_;
  AgentRunRepo runs_;
  AgentActionRepo actions_;
};

TEST_F(AgentRuns, StartRecordsARunningRunFromNow) {
  auto before = now_ms();
  auto run = runs_.start({.job_id = "job", .device = "desk", .agent_name = "Pellam", .engine = "claude_cli"});
  ASSERT_TRUE(run) << run.error().debug();
  EXPECT_EQ(run->id.size(), 26u);
  EXPECT_EQ(run->job_id, "job");
  EXPECT_EQ(run->device, "desk");
  EXPECT_EQ(run->agent_name, "Pellam");
  EXPECT_EQ(run->engine, "claude_cli");
  EXPECT_EQ(run->status, "running");
  ASSERT_TRUE(run->started_at);
  EXPECT_GE(*run->started_at, before);
  EXPECT_LE(*run->started_at, now_ms());
  EXPECT_EQ(run->ended_at, std::nullopt);
  EXPECT_EQ(run->exit_code, std::nullopt);
}

TEST_F(AgentRuns, FinishStoresTheOutcomeAndASecondFinishReplacesIt) {
  auto run = runs_.start({.job_id = "job", .device = "desk"}).value();
  ASSERT_TRUE(runs_.finish(run.id, {.status = "timed_out", .session_id = "s1", .cost_usd = 0.25, .log_tail = "tail"}));
  auto timed_out = runs_.get(run.id).value().value();
  EXPECT_EQ(timed_out.status, "timed_out");
  EXPECT_EQ(timed_out.exit_code, std::nullopt);
  EXPECT_EQ(timed_out.session_id, "s1");
  EXPECT_EQ(timed_out.cost_usd, 0.25);
  EXPECT_EQ(timed_out.log_tail, "tail");
  ASSERT_TRUE(timed_out.ended_at);

  ASSERT_TRUE(runs_.finish(run.id, {.status = "expired", .exit_code = 3}));
  auto expired = runs_.get(run.id).value().value();
  EXPECT_EQ(expired.status, "expired");
  EXPECT_EQ(expired.exit_code, 3);
  EXPECT_EQ(expired.session_id, std::nullopt);
  EXPECT_GE(*expired.ended_at, *timed_out.ended_at);
}

TEST_F(AgentRuns, FinishOfAnUnknownRunIsNotFoundAndWritesNothing) {
  auto finished = runs_.finish("01JMISSING", {.status = "ok"});
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message(), "not found: agent run 01JMISSING");
  EXPECT_EQ(count("agent_runs"), 0);
  EXPECT_EQ(runs_.get("01JMISSING").value(), std::nullopt);
}

TEST_F(AgentRuns, RunsOfAJobComeOldestFirstTiesInInsertionOrder) {
  // Ids chosen against insertion order, so only the rowid can give the order.
  raw("INSERT INTO agent_runs (id, job_id, started_at) VALUES ('c', 'job', 5), ('b', 'job', 5), ('a', 'job', 9), "
      "('z', 'other', 1)");
  auto runs = runs_.for_job("job").value();
  std::vector<std::string> ids;
  for (const auto& run : runs) ids.push_back(run.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(AgentRuns, ActionsAreStoredAsGivenAndListedOldestFirst) {
  auto hold = actions_.create({.meeting_id = "m1",
                               .kind = ActionKind::calendar_hold,
                               .description = "Held Friday",
                               .ref = "cal:1",
                               .created_by = "Pellam"});
  ASSERT_TRUE(hold) << hold.error().debug();
  EXPECT_EQ(hold->run_id, std::nullopt);
  EXPECT_EQ(hold->kind.text(), "calendar_hold");
  EXPECT_TRUE(hold->created_at);
  EXPECT_EQ(db_.with_conn([&](Conn& conn) {
                 return conn.query_opt_text("SELECT run_id FROM agent_actions WHERE id = ?1", {hold->id});
               }).value(),
            std::nullopt);

  raw("INSERT INTO agent_actions (id, meeting_id, kind, created_at) VALUES ('B', 'm1', 'todo', 1), "
      "('A', 'm1', 'link', 1), ('C', 'm2', 'todo', 0)");
  auto actions = actions_.for_meeting("m1").value();
  std::vector<std::string> ids;
  for (const auto& action : actions) ids.push_back(action.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", hold->id}));
}

TEST_F(AgentRuns, ActionKindsFromANewerBuildReadButAreNeverWritten) {
  auto refused = actions_.create({.meeting_id = "m1", .kind = ActionKind::from_text("email")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid: unknown action kind");
  EXPECT_EQ(count("agent_actions"), 0);

  raw("PRAGMA ignore_check_constraints = ON");
  raw("INSERT INTO agent_actions (id, meeting_id, kind) VALUES ('A', 'm1', 'email')");
  auto read = actions_.for_meeting("m1").value();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].kind.is_known());
  EXPECT_EQ(read[0].kind.text(), "email");

  raw("UPDATE agent_actions SET kind = X'00' WHERE id = 'A'");
  auto damaged = actions_.for_meeting("m1");
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().is(Error::Kind::Sqlite));
}

}  // namespace
}  // namespace qarn_core::repo
