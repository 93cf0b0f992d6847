#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent_library.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/handoffs.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store::handoff_store_test {
namespace {

using qarn_core::repo::ActionKind;
using qarn_core::repo::HandoffState;
using testing::failure;

// A job lease that answers as told and writes down every call.
class RecordingLease final : public qarn_core::JobLease {
 public:
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  bool claim_answer = true;
  bool renew_answer = true;
  bool publish_answer = true;
  std::optional<qarn_core::Error> claim_error;
  std::optional<qarn_core::Error> catch_up_error;

  qarn_core::Awaitable<qarn_core::Result<bool>> claim(std::string job_id, qarn_core::LeaseTime time) override {
    note("claim " + job_id + " " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count()));
    if (claim_error) co_return qarn_core::fail(*claim_error);
    co_return claim_answer;
  }
  qarn_core::Awaitable<qarn_core::Result<bool>> renew(std::string job_id, qarn_core::LeaseTime) override {
    note("renew " + job_id);
    co_return renew_answer;
  }
  qarn_core::Awaitable<qarn_core::Result<void>> release(std::string job_id) override {
    note("release " + job_id);
    co_return qarn_core::Result<void>{};
  }
  qarn_core::Awaitable<qarn_core::Result<bool>> publish(std::string job_id) override {
    note("publish " + job_id);
    co_return publish_answer;
  }
  qarn_core::Awaitable<qarn_core::Result<void>> catch_up() override {
    note("catch_up");
    if (catch_up_error) co_return qarn_core::fail(*catch_up_error);
    co_return qarn_core::Result<void>{};
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

constexpr std::int64_t kClaimMs = 2'100'000;

class HandoffStore : public testing::AgentLibrary {
 protected:
  void SetUp() override {
    AgentLibrary::SetUp();
    if (HasFatalFailure()) return;
    store_.emplace(CoreStore(db_, dir_.path()).with_clock(clock_).with_lease(lease_));
  }

  // The same library under a claim given on the server's command line.
  CoreStore store_with_claim(const std::string& claim) const {
    return CoreStore(db_, dir_.path()).with_clock(clock_).with_lease(lease_).with_claim(claim);
  }

  std::string job(const std::string& state, std::optional<std::string> meeting_id = std::nullopt,
                  const std::string& kind = "handoff", std::optional<std::string> payload = std::nullopt,
                  std::optional<std::int64_t> lease_until = std::nullopt,
                  std::optional<std::string> token = std::nullopt, std::optional<std::string> holder = std::nullopt) {
    std::string id = qarn_core::new_id();
    exec(
        "INSERT INTO handoff_jobs (id, meeting_id, kind, agent_name, executor, state, ready_at, payload, created_at, "
        "updated_at, lease_holder, lease_until, claim_token) VALUES (?1, ?2, ?3, 'Claude Code', 'laptop', ?4, ?5, ?6, "
        "?7, ?7, ?8, ?9, ?10)",
        {id, meeting_id, kind, state, kNow - 5000 + static_cast<std::int64_t>(jobs_made_++), payload, kNow - 9000,
         holder, lease_until, token});
    return id;
  }

  std::string run(const std::string& job_id, std::optional<std::string> engine, const std::string& agent = "exec") {
    std::string id = qarn_core::new_id();
    exec(
        "INSERT INTO agent_runs (id, job_id, device, agent_name, engine, started_at, status) VALUES (?1, ?2, 'dev', "
        "?3, ?4, ?5, 'running')",
        {id, job_id, agent, engine, kNow - 1000 + static_cast<std::int64_t>(runs_made_++)});
    return id;
  }

  std::string identity_change(std::optional<std::string> person_id, const std::string& meetings) {
    std::string id = qarn_core::new_id();
    exec(
        "INSERT INTO identity_changes (id, from_label, to_person_id, meeting_ids, created_at) VALUES (?1, 'S1', ?2, "
        "?3, ?4)",
        {id, person_id, meetings, kNow - 100 + static_cast<std::int64_t>(changes_made_++)});
    return id;
  }

  // The shell's answer without its last line break.
  std::string column(const std::string& sql) {
    std::string out = shell(sql);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::shared_ptr<qarn_core::ManualClock> clock_ = std::make_shared<qarn_core::ManualClock>(kNow);
  std::shared_ptr<RecordingLease> lease_ = std::make_shared<RecordingLease>();
  int jobs_made_ = 0;
  int runs_made_ = 0;
  int changes_made_ = 0;
};

TEST_F(HandoffStore, ClaimingAReadyJobStartsOnePullRunAndRenewingKeepsTheClaim) {
  const std::string meeting_id = meeting("Standup", 1);
  const std::string id = job("ready", meeting_id);

  auto first = store().get_handoff("Claude Code", id, std::nullopt);
  ASSERT_TRUE(first) << failure(first);
  ASSERT_TRUE(first->claim);
  EXPECT_EQ(first->claim->size(), 26u);
  EXPECT_EQ(first->item.state, "claimed");
  EXPECT_EQ(first->item.claimed_by, "Claude Code");
  EXPECT_EQ(first->item.meeting_title, "Standup");
  EXPECT_EQ(first->item.claimed_until, qarn_mcp::time::iso(kNow + kClaimMs));
  EXPECT_FALSE(first->identity_changes);
  EXPECT_EQ(lease_->calls(), (std::vector<std::string>{"claim " + id + " 2100", "catch_up"}));
  EXPECT_EQ(column("SELECT engine, status, agent_name FROM agent_runs"), "pull|running|Claude Code");

  clock_->advance(60'000);
  auto again = store().get_handoff("Claude Code", id, "  " + *first->claim + " ");
  ASSERT_TRUE(again) << failure(again);
  EXPECT_EQ(again->claim, first->claim);
  EXPECT_EQ(again->item.claimed_until, qarn_mcp::time::iso(kNow + 60'000 + kClaimMs));
  EXPECT_EQ(column("SELECT COUNT(*) FROM agent_runs"), "1");
  EXPECT_EQ(lease_->calls().back(), "renew " + id);

  // Without the claim, the running claim is somebody else's.
  auto other = store().get_handoff("Claude Code", id, std::nullopt);
  EXPECT_EQ(failure(other), "Another agent is already working on this hand-off.");
}

TEST_F(HandoffStore, AMadeUpClaimGetsAFreshOneAndFinishedJobsAreOnlyRead) {
  const std::string id = job("ready");
  const std::string made_up = "01JB0000000000000000000000";
  auto claimed = store().get_handoff("a", id, made_up);
  ASSERT_TRUE(claimed) << failure(claimed);
  EXPECT_NE(claimed->claim, made_up);

  for (const char* state : {"done", "failed", "waiting", "cancelled"}) {
    const std::string finished = job(state);
    const auto calls_before = lease_->calls().size();
    auto view = store().get_handoff("a", finished, std::nullopt);
    ASSERT_TRUE(view) << failure(view);
    EXPECT_FALSE(view->claim) << state;
    EXPECT_EQ(view->item.state, state);
    EXPECT_EQ(lease_->calls().size(), calls_before) << state;
  }
  EXPECT_EQ(failure(store().get_handoff("a", "01jb0000000000000000000009", std::nullopt)),
            "No hand-off job has the id 01JB0000000000000000000009. Use list_handoffs to find it.");
}

TEST_F(HandoffStore, TakingOverALapsedClaimExpiresEveryRunningRun) {
  const std::string id =
      job("claimed", std::nullopt, "handoff", std::nullopt, kNow, "01JB00000000000000000000T1", "exec");
  const std::string executor_run = run(id, "claude_cli");
  auto taken = store().get_handoff("Codex", id, std::nullopt);
  ASSERT_TRUE(taken) << failure(taken);
  EXPECT_EQ(column("SELECT status || ' ' || COALESCE(log_tail, '-') FROM agent_runs WHERE id = '" + executor_run + "'"),
            "expired The claim ran out before the job was finished, so another agent took it over.");
  EXPECT_EQ(column("SELECT agent_name || ' ' || status FROM agent_runs WHERE engine = 'pull'"), "Codex running");
}

TEST_F(HandoffStore, ListingPutsLapsedClaimsBackUnlessTheExecutorStillRuns) {
  const std::string lapsed =
      job("claimed", std::nullopt, "handoff", std::nullopt, kNow, "01JB00000000000000000000T1", "x");
  const std::string pull_run = run(lapsed, "pull");
  const std::string kept =
      job("claimed", std::nullopt, "handoff", std::nullopt, kNow - 1, "01JB00000000000000000000T2", "y");
  run(kept, "claude_cli");
  const std::string no_engine =
      job("claimed", std::nullopt, "handoff", std::nullopt, std::nullopt, "01JB00000000000000000000T3", "z");
  run(no_engine, std::nullopt);
  const std::string running =
      job("claimed", std::nullopt, "handoff", std::nullopt, kNow + 1, "01JB00000000000000000000T4", "w");

  auto ready = store().list_handoffs(HandoffState::ready, std::nullopt);
  ASSERT_TRUE(ready) << failure(ready);
  ASSERT_EQ(ready->size(), 2u);
  EXPECT_EQ((*ready)[0].id, lapsed);
  EXPECT_EQ((*ready)[1].id, no_engine);
  EXPECT_EQ((*ready)[0].claimed_by, std::nullopt);
  EXPECT_EQ(column("SELECT status || ' ' || log_tail FROM agent_runs WHERE id = '" + pull_run + "'"),
            "expired The claim ran out before the job was finished, so it was put back in the queue.");
  EXPECT_EQ(column("SELECT COUNT(*) FROM agent_runs WHERE status = 'expired'"), "2");

  auto claimed = store().list_handoffs(HandoffState::claimed, "claude code");
  ASSERT_TRUE(claimed) << failure(claimed);
  ASSERT_EQ(claimed->size(), 2u);
  EXPECT_EQ((*claimed)[0].id, kept);
  EXPECT_EQ((*claimed)[0].claimed_by, "y");
  EXPECT_EQ((*claimed)[1].id, running);
  EXPECT_TRUE(lease_->calls().empty());
}

TEST_F(HandoffStore, CompletingUnderTheServersClaimFinishesTheExecutorsJob) {
  const std::string meeting_id = meeting("Review", 1);
  const std::string token = "01JB00000000000000000000T9";
  const std::string id = job("claimed", meeting_id, "handoff", std::nullopt, kNow + 1000, token, "Claude Code");
  run(id, "claude_cli", "Claude Code");
  const CoreStore served = store_with_claim(token);

  auto renewed = served.get_handoff("Claude Code", id, std::nullopt);
  ASSERT_TRUE(renewed) << failure(renewed);
  EXPECT_EQ(renewed->claim, token);
  EXPECT_EQ(column("SELECT COUNT(*) FROM agent_runs WHERE engine = 'pull'"), "0");

  auto done = served.complete_handoff("Claude Code", id, false, "All filed", std::nullopt);
  ASSERT_TRUE(done) << failure(done);
  EXPECT_EQ(done->item.state, "done");
  EXPECT_EQ(done->item.completed_by, "Claude Code");
  EXPECT_EQ(done->item.claimed_by, std::nullopt);
  EXPECT_FALSE(done->claim);
  // The executor's run is the executor's to end; the note sits on it.
  EXPECT_EQ(column("SELECT status FROM agent_runs"), "running");
  EXPECT_EQ(
      column("SELECT a.kind || '|' || a.description || '|' || a.ref || '|' || (a.run_id = r.id) FROM agent_actions a, "
             "agent_runs r"),
      "other|Hand-off done: All filed|job:" + id + "|1");
  const auto calls = lease_->calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"publish " + id, "release " + id}));

  auto again = served.complete_handoff("Claude Code", id, false, std::nullopt, std::nullopt);
  ASSERT_TRUE(again) << failure(again);
  EXPECT_EQ(column("SELECT COUNT(*) FROM agent_actions"), "1");
  EXPECT_EQ(failure(served.complete_handoff("Claude Code", id, true, std::nullopt, std::nullopt)),
            "This hand-off is already done, so it cannot be marked failed.");
}

TEST_F(HandoffStore, CompletingEndsTheAgentsPullRunAndRecordsAFailureNote) {
  const std::string meeting_id = meeting("Review", 1);
  const std::string id = job("ready", meeting_id);
  auto claimed = store().get_handoff("Claude Code", id, std::nullopt);
  ASSERT_TRUE(claimed) << failure(claimed);

  auto failed = store().complete_handoff("claude code", id, true, "no audio", claimed->claim);
  ASSERT_TRUE(failed) << failure(failed);
  EXPECT_EQ(failed->item.state, "failed");
  EXPECT_EQ(column("SELECT status FROM agent_runs"), "failed");
  EXPECT_EQ(column("SELECT description || ' ' || ref FROM agent_actions"), "Hand-off failed: no audio job:" + id);
}

TEST_F(HandoffStore, CompletingRefusesJobsThatAreNotTheCallers) {
  const std::string ready = job("ready");
  EXPECT_EQ(failure(store().complete_handoff("a", ready, false, std::nullopt, "01JB00000000000000000000T1")),
            "This hand-off is not claimed by you. Call get_handoff first and pass the claim it gives you to "
            "complete_handoff.");
  const std::string held =
      job("claimed", std::nullopt, "handoff", std::nullopt, kNow + 1, "01JB00000000000000000000T2", "b");
  EXPECT_EQ(failure(store().complete_handoff("a", held, false, std::nullopt, "01JB00000000000000000000T1")),
            "Another agent is already working on this hand-off.");
  const struct {
    const char* state;
    const char* sentence;
  } finished[] = {
      {"waiting", "This hand-off is still waiting for its meeting to be ready, so it cannot be marked done."},
      {"failed", "This hand-off already failed. It has to be made ready again before it can be marked done."},
      {"cancelled", "This hand-off was cancelled, so it cannot be marked done."},
  };
  for (const auto& [state, sentence] : finished)
    EXPECT_EQ(failure(store().complete_handoff("a", job(state), false, std::nullopt, std::nullopt)), sentence);
  EXPECT_EQ(column("SELECT COUNT(*) FROM agent_actions"), "0");
  EXPECT_TRUE(lease_->calls().empty());
}

TEST_F(HandoffStore, ALapsedOwnClaimRetakesTheLeaseAndGivesItBackWhenNothingChanged) {
  const std::string token = "01JB00000000000000000000T1";
  const std::string id = job("claimed", std::nullopt, "handoff", std::nullopt, kNow, token, "a");
  lease_->renew_answer = false;
  auto done = store().complete_handoff("a", id, false, std::nullopt, token);
  ASSERT_TRUE(done) << failure(done);
  EXPECT_EQ(lease_->calls(), (std::vector<std::string>{"renew " + id, "claim " + id + " 2100", "catch_up",
                                                       "publish " + id, "release " + id}));

  const std::string other = job("claimed", std::nullopt, "handoff", std::nullopt, kNow, token + "X", "a");
  lease_->claim_answer = false;
  EXPECT_EQ(failure(store().complete_handoff("a", other, false, std::nullopt, token + "X")),
            "Another agent is already working on this hand-off.");
  EXPECT_EQ(column("SELECT state FROM handoff_jobs WHERE id = '" + other + "'"), "claimed");
}

TEST_F(HandoffStore, AnUnpublishedFinishKeepsTheLeaseAndSaysSoOnStandardError) {
  const std::string id = job("ready");
  auto claimed = store().get_handoff("a", id, std::nullopt);
  ASSERT_TRUE(claimed) << failure(claimed);
  lease_->publish_answer = false;
  ::testing::internal::CaptureStderr();
  auto done = store().complete_handoff("a", id, false, std::nullopt, claimed->claim);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << failure(done);
  EXPECT_EQ(done->item.state, "done");
  EXPECT_EQ(err,
            "The hand-off is finished, but your other devices have not heard yet, so its lease is kept until it "
            "lapses.\n");
  EXPECT_EQ(lease_->calls().back(), "publish " + id);
}

TEST_F(HandoffStore, LeaseTroubleReachesTheAgentOnlyWhenItCanAct) {
  const std::string id = job("ready");
  lease_->claim_error = qarn_core::Error::sync(std::string(qarn_core::kSyncNotWorking));
  EXPECT_EQ(failure(store().get_handoff("a", id, std::nullopt)),
            "Sync is set up but not working, so hand-offs wait. Open Settings, Sync.");
  lease_->claim_error = qarn_core::Error::sync("relay down");
  auto failed = store().get_handoff("a", id, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), StoreError::Kind::Failed);
  EXPECT_EQ(failed.error().message(),
            "The meeting store failed: " + qarn_core::Error::sync("relay down").message() + ".");

  lease_->claim_error.reset();
  lease_->claim_answer = false;
  EXPECT_EQ(failure(store().get_handoff("a", id, std::nullopt)), "Another agent is already working on this hand-off.");

  lease_->claim_answer = true;
  lease_->catch_up_error = qarn_core::Error::sync("pull failed");
  EXPECT_FALSE(store().get_handoff("a", id, std::nullopt));
  EXPECT_EQ(lease_->calls().back(), "release " + id);
  EXPECT_EQ(column("SELECT state FROM handoff_jobs"), "ready");
}

TEST_F(HandoffStore, ACorrectionListsItsIdentityChangesOnce) {
  const std::string meeting_id = meeting("Sync", 1);
  const std::string kim = person("Kim");
  const std::string a = identity_change(kim, "[\"" + meeting_id + "\"]");
  const std::string gone_person = identity_change("01JB000000000000000000000Z", "[]");
  const nlohmann::json payload = {{"identity_change_id", a}, {"identity_change_ids", {a, "gone", 5, gone_person}}};
  auto view = store().handoff_view(
      *qarn_core::repo::HandoffRepo(*db_).get(job("done", meeting_id, "correction", payload.dump())).value());
  ASSERT_TRUE(view) << failure(view);
  ASSERT_TRUE(view->identity_changes);
  ASSERT_EQ(view->identity_changes->size(), 2u);
  EXPECT_EQ((*view->identity_changes)[0].id, a);
  EXPECT_EQ((*view->identity_changes)[0].to_person_name, "Kim");
  EXPECT_EQ((*view->identity_changes)[0].meeting_ids, std::vector<std::string>{meeting_id});
  EXPECT_EQ((*view->identity_changes)[1].to_person_name, std::nullopt);
  EXPECT_EQ(view->payload, payload);

  // Text that is no JSON stays text, and the meeting's changes stand in.
  auto text_payload = store().handoff_view(
      *qarn_core::repo::HandoffRepo(*db_).get(job("done", meeting_id, "correction", "not json")).value());
  ASSERT_TRUE(text_payload) << failure(text_payload);
  EXPECT_EQ(text_payload->payload, "not json");
  ASSERT_EQ(text_payload->identity_changes->size(), 1u);

  auto nothing = store().handoff_view(
      *qarn_core::repo::HandoffRepo(*db_).get(job("done", std::nullopt, "correction", "{\"id\":\"gone\"}")).value());
  ASSERT_TRUE(nothing) << failure(nothing);
  EXPECT_EQ(serialize(*nothing)["identity_changes"], nlohmann::json::array());

  auto plain = store().handoff_view(
      *qarn_core::repo::HandoffRepo(*db_).get(job("done", std::nullopt, "handoff", "null")).value());
  ASSERT_TRUE(plain) << failure(plain);
  const nlohmann::json written = serialize(*plain);
  EXPECT_FALSE(written.contains("identity_changes"));
  EXPECT_FALSE(written.contains("claim"));
  EXPECT_TRUE(written["payload"].is_null());
  EXPECT_EQ(written.size(), 13u);
}

TEST_F(HandoffStore, LoggedActionsComeBackInOrderAndNeedTheMeeting) {
  const std::string meeting_id = meeting("Review", 1);
  auto ids = store().log_actions("Codex", " " + qarn_support::ascii_lower(meeting_id) + " ",
                                 {{ActionKind::todo, "Filed", "T-1"}, {ActionKind::link, "Linked", std::nullopt}});
  ASSERT_TRUE(ids) << failure(ids);
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_EQ(column("SELECT kind || ' ' || COALESCE(ref, '-') || ' ' || created_by || ' ' || meeting_id FROM "
                   "agent_actions ORDER BY id = '" +
                   (*ids)[1] + "'"),
            "todo T-1 Codex " + meeting_id + "\nlink - Codex " + meeting_id);
  EXPECT_EQ(
      failure(store().log_actions("Codex", "01JB0000000000000000000009", {{ActionKind::todo, "x", std::nullopt}})),
      "No meeting has the id 01JB0000000000000000000009. Use list_meetings or search_meetings to find it.");
}

}  // namespace
}  // namespace qarn_mcp::store::handoff_store_test
