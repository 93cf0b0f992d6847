#include <gtest/gtest.h>

#include "handoff_library.hpp"
#include "qarn_agent/handoff/filing.hpp"
#include "qarn_agent/handoff/manual.hpp"

namespace qarn_agent::handoff::filing_test {

using qarn_core::repo::HandoffKind;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;
using qarn_core::repo::Status;

constexpr std::int64_t kFinish = 5'000'000;

class HandoffFiling : public testing::HandoffLibrary {
 protected:
  HandoffFiling() {
    add_cli_profile("Claude Code");
    name_agent("col_work", "Claude Code");
  }

  // Files the meeting's first pass as the pipeline's finish does.
  std::optional<qarn_core::repo::HandoffJob> file(const std::string& meeting_id, std::int64_t at = kFinish) {
    auto made = on_meeting_ready(db_, settings_, meeting_id, at);
    EXPECT_TRUE(made) << made.error().debug();
    return made.value_or(std::nullopt);
  }

  std::vector<std::string> promote(std::int64_t now) {
    auto promoted = promote_ready(db_, settings_, now);
    EXPECT_TRUE(promoted) << promoted.error().debug();
    return promoted.value_or(std::vector<std::string>{});
  }

  std::int64_t due_rows() { return count("SELECT count(*) FROM handoff_due"); }
};

TEST_F(HandoffFiling, AMeetingWithAnOpenQuestionWaitsThirtyMinutesFromItsFinish) {
  const auto id = meeting();
  question(id, "open");
  ASSERT_TRUE(qarn_core::repo::MeetingRepo(db_).set_finished(id, kFinish));
  ASSERT_EQ(due_rows(), 1);

  const auto job = file(id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->kind, HandoffKind::handoff);
  EXPECT_EQ(job->agent_name, "Claude Code");
  EXPECT_EQ(job->executor.text(), "laptop");
  EXPECT_EQ(job->state, HandoffState::waiting);
  EXPECT_EQ(job->payload, R"({"finished_at":5000000})");
  EXPECT_EQ(due_rows(), 0);

  EXPECT_TRUE(promote(kFinish + 1'799'999).empty());
  EXPECT_EQ(promote(kFinish + 1'800'000), std::vector<std::string>{job->id});
  EXPECT_EQ(stored(job->id)->state, HandoffState::ready);
  EXPECT_EQ(stored(job->id)->ready_at, kFinish + 1'800'000);
}

TEST_F(HandoffFiling, AMeetingRecordedHereWithItsNamingDoneIsReadyAtOnce) {
  const auto answered = meeting();
  question(answered, "answered");
  question(answered, "skipped");
  const auto job = file(answered);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, HandoffState::ready);
  EXPECT_EQ(job->ready_at, kFinish);

  // Another device's meeting waits the whole time, whatever its questions.
  const auto elsewhere = meeting("col_work", Status::ready, "Other PC");
  const auto waiting = file(elsewhere);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->state, HandoffState::waiting);
}

TEST_F(HandoffFiling, ReadinessFallsBackToTheJobsCreationWhenThePayloadHasNoIntegerFinish) {
  const auto id = meeting("col_work", Status::ready, "Other PC");
  const auto job = file(id);
  ASSERT_TRUE(job && job->created_at);
  for (const std::string payload : {R"({"finished_at":"5000000"})", "not json", R"({"finished_at":1.5})"}) {
    run("UPDATE handoff_jobs SET payload = ?2 WHERE id = ?1", {job->id, payload});
    auto reread = *stored(job->id);
    auto before = is_ready(db_, settings_.device_name, reread, *job->created_at + kNamingWaitMs - 1);
    auto after = is_ready(db_, settings_.device_name, reread, *job->created_at + kNamingWaitMs);
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(*before) << payload;
    EXPECT_TRUE(*after) << payload;
  }
}

TEST_F(HandoffFiling, AMeetingToNoAgentGetsNoJobAndLosesItsDueRow) {
  name_agent("col_work", std::nullopt);
  const auto id = meeting();
  ASSERT_TRUE(qarn_core::repo::MeetingRepo(db_).set_finished(id, kFinish));
  EXPECT_FALSE(file(id));
  EXPECT_EQ(due_rows(), 0);
  EXPECT_TRUE(jobs_of(id).empty());
}

TEST_F(HandoffFiling, AnExistingFirstPassIsReturnedButACancelledOneIsReplaced) {
  const auto id = meeting();
  const auto failed = job(id, HandoffKind::handoff, "failed");
  const auto found = file(id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, failed.id);
  EXPECT_EQ(jobs_of(id).size(), 1u);

  run("UPDATE handoff_jobs SET state = 'cancelled', dedup_key = NULL WHERE id = ?1", {failed.id});
  const auto fresh = file(id);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->id, failed.id);
  EXPECT_EQ(jobs_of(id).size(), 2u);
}

TEST_F(HandoffFiling, TheDueListFilesWhatIsStillDueAndGoesOnPastAFailure) {
  const auto first = meeting();
  const auto second = meeting();
  ASSERT_TRUE(qarn_core::repo::MeetingRepo(db_).set_finished(first, 10));
  ASSERT_TRUE(qarn_core::repo::MeetingRepo(db_).set_finished(second, 20));
  // The first meeting's collection chain cannot be walked.
  run("UPDATE meetings SET collection_id = ?2 WHERE id = ?1", {first, collection_cycle()});

  auto made = make_due_handoffs_for(db_, settings_);
  ASSERT_TRUE(made) << made.error().debug();
  ASSERT_EQ(made->job_ids.size(), 1u);
  EXPECT_EQ(stored(made->job_ids[0])->meeting_id, second);
  EXPECT_EQ(stored(made->job_ids[0])->payload, R"({"finished_at":20})");
  EXPECT_EQ(count("SELECT count(*) FROM handoff_due WHERE meeting_id = '" + first + "'"), 1);
  EXPECT_EQ(due_rows(), 1);
}

TEST_F(HandoffFiling, AWaitingJobFollowsItsMeetingToAnotherAgentOrStaysWhenItGoesNowhere) {
  const auto id = meeting("col_work", Status::ready, "Other PC");
  const auto job = file(id);
  ASSERT_TRUE(job);
  add_cli_profile("Codex");
  name_agent("col_work", "codex");
  EXPECT_TRUE(promote(kFinish).empty());
  EXPECT_EQ(stored(job->id)->agent_name, "codex");

  name_agent("col_work", std::nullopt);
  EXPECT_TRUE(promote(kFinish + kNamingWaitMs).empty());
  EXPECT_EQ(stored(job->id)->state, HandoffState::waiting);
  EXPECT_EQ(stored(job->id)->agent_name, "codex");
}

TEST_F(HandoffFiling, SendNowReadiesTheFirstPassAndRefusesAMeetingStillProcessing) {
  const auto processing = meeting("col_work", Status::processing);
  auto refused = send_now_for(db_, settings_, processing, kFinish);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), qarn_core::Error::invalid(std::string(kNotTranscribedYet)));
  auto missing = send_now_for(db_, settings_, "01JMISSINGMEETING000000000", kFinish);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(qarn_core::Error::Kind::NotFound));

  const auto id = meeting("col_work", Status::ready, "Other PC");
  auto sent = send_now_for(db_, settings_, id, kFinish);
  ASSERT_TRUE(sent && *sent) << (sent ? "no job" : sent.error().debug());
  EXPECT_EQ((*sent)->state, HandoffState::ready);
  EXPECT_EQ((*sent)->ready_at, kFinish);

  // A job past waiting comes back as it is.
  run("UPDATE handoff_jobs SET state = 'done' WHERE id = ?1", {(*sent)->id});
  auto again = send_now_for(db_, settings_, id, kFinish + 1);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->state, HandoffState::done);

  name_agent("col_work", std::nullopt);
  auto nowhere = send_now_for(db_, settings_, meeting(), kFinish);
  ASSERT_TRUE(nowhere);
  EXPECT_FALSE(*nowhere);
}

TEST_F(HandoffFiling, OnlyAFailedJobIsTriedAgain) {
  const auto id = meeting();
  const auto failed = job(id, HandoffKind::handoff, "failed");
  auto retried = retry_for(db_, failed.id, kFinish);
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(retried->state, HandoffState::ready);
  EXPECT_EQ(retried->ready_at, kFinish);

  for (const auto* state : {"ready", "done", "waiting"}) {
    const auto other = job(id, HandoffKind::correction, state);
    auto refused = retry_for(db_, other.id, kFinish);
    ASSERT_FALSE(refused) << state;
    EXPECT_EQ(refused.error(), qarn_core::Error::invalid(std::string(kOnlyFailedRetried)));
  }
  auto gone = retry_for(db_, "01JMISSINGJOB0000000000000", kFinish);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), qarn_core::Error::not_found("handoff job 01JMISSINGJOB0000000000000"));
}

TEST_F(HandoffFiling, ATakenOverJobsRunningRunsExpire) {
  const auto id = meeting();
  const auto claimed = job(id, HandoffKind::handoff, "claimed");
  const qarn_core::repo::AgentRunRepo runs(db_);
  auto running = runs.start({.job_id = claimed.id, .device = "Desk"});
  auto ended = runs.start({.job_id = claimed.id, .device = "Desk"});
  ASSERT_TRUE(running && ended);
  ASSERT_TRUE(runs.finish(ended->id, {.status = "ok", .log_tail = "done"}));

  ASSERT_TRUE(expire_running(db_, claimed.id));
  const auto expired = *runs.get(running->id).value();
  EXPECT_EQ(expired.status, "expired");
  EXPECT_EQ(expired.log_tail, std::string(kClaimRanOut));
  EXPECT_TRUE(expired.ended_at.has_value());
  EXPECT_EQ(expired.exit_code, std::nullopt);
  EXPECT_EQ(runs.get(ended->id).value()->status, "ok");
}

}  // namespace qarn_agent::handoff::filing_test
