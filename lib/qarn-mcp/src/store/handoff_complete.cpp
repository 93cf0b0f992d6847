// Finishing a hand-off job as done or failed under the agent's claim: the
// job, then the agent's pull run and the note's receipt, then the job lease
// is published and given back.
#include <fmt/core.h>

#include "qarn_core/repo/agents.hpp"
#include "qarn_mcp/store/handoffs.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"
#include "store/handoff_lease.hpp"
#include "store/handoff_shared.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::AgentRun;
using qarn_core::repo::AgentRunRepo;
using qarn_core::repo::ClaimToken;
using qarn_core::repo::Finish;
using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;

StoreError not_yours() {
  return StoreError::invalid(
      "This hand-off is not claimed by you. Call get_handoff first and pass the claim it gives you to "
      "complete_handoff.");
}

StoreError cannot_complete(const HandoffState& state, const HandoffState& target) {
  const std::string_view word = target.text();
  if (state == HandoffState::waiting)
    return StoreError::invalid(fmt::format(
        "This hand-off is still waiting for its meeting to be ready, so it cannot be marked {}.", word));
  if (state == HandoffState::done)
    return StoreError::invalid(fmt::format("This hand-off is already done, so it cannot be marked {}.", word));
  if (state == HandoffState::failed)
    return StoreError::invalid(fmt::format(
        "This hand-off already failed. It has to be made ready again before it can be marked {}.", word));
  if (state == HandoffState::cancelled)
    return StoreError::invalid(fmt::format("This hand-off was cancelled, so it cannot be marked {}.", word));
  return StoreError::invalid(fmt::format("This hand-off is {}, so it cannot be marked {}.", state.text(), word));
}

bool claim_runs(const HandoffJob& job, std::int64_t now) { return job.lease_until && *job.lease_until > now; }

// Takes the job lease for a claim that has no end or has ended: renewed when
// the lease is still this device's, else claimed anew (true) and caught up.
Result<bool> retake_lease(qarn_core::JobLease& lease, const std::string& id) {
  const bool renewed = QARN_TRY(handoff_lease::renew(lease, id));
  if (renewed) return false;
  const bool claimed = QARN_TRY(handoff_lease::claim(lease, id));
  if (!claimed) return std::unexpected(handoff_shared::busy());
  QARN_CHECK(handoff_lease::catch_up(lease, id));
  return true;
}

// The outcome of finishing: the job changed, or nothing changed, or the
// agent's error.
struct Finished {
  HandoffJob job;
  bool changed = false;
};

Result<Finished> finish(const HandoffRepo& repo, const std::string& id, const HandoffState& target,
                        std::string_view agent, const ClaimToken& token, std::int64_t now,
                        const HandoffState& state_before) {
  auto finished = repo.finish_claimed(id, target, agent, token, now);
  if (!finished) {
    const qarn_core::Error& error = finished.error();
    if (error.is(qarn_core::Error::Kind::NotFound)) return std::unexpected(handoff_shared::job_not_found(id));
    if (error.is(qarn_core::Error::Kind::Invalid)) {
      auto now_stored = QARN_TRY(repo.get(id));
      return std::unexpected(cannot_complete(now_stored ? now_stored->state : state_before, target));
    }
    return std::unexpected(StoreError(error));
  }
  switch (finished->outcome) {
    case Finish::Finished: return Finished{std::move(finished->job), true};
    case Finish::AlreadyFinished: return Finished{std::move(finished->job), false};
    case Finish::HeldByOther: return std::unexpected(handoff_shared::busy());
    case Finish::NotHeld: return std::unexpected(not_yours());
  }
  return std::unexpected(StoreError::failed("The hand-off ended in an unknown way."));
}

// Ends the agent's own running pull run, the newest one, as the job ended.
Result<void> end_pull_run(const AgentRunRepo& runs, const std::string& job_id, std::string_view agent,
                          bool failed) {
  auto all = QARN_TRY(runs.for_job(job_id));
  for (auto run = all.rbegin(); run != all.rend(); ++run) {
    if (run->status != qarn_core::repo::kRunRunning || run->engine != kPullEngine) continue;
    if (!run->agent_name || !qarn_support::iequals_ascii(*run->agent_name, agent)) continue;
    QARN_CHECK(runs.finish(run->id, {.status = failed ? "failed" : "ok"}));
    return {};
  }
  return {};
}

// The note, as an action on the job's newest run.
Result<void> record_note(const qarn_core::Db& db, const HandoffJob& job, std::string_view agent, bool failed,
                         const std::string& note) {
  auto runs = QARN_TRY(AgentRunRepo(db).for_job(job.id));
  std::optional<std::string> run_id;
  if (!runs.empty()) run_id = runs.back().id;
  QARN_CHECK(qarn_core::repo::AgentActionRepo(db).create(
      {.meeting_id = job.meeting_id,
       .run_id = std::move(run_id),
       .kind = qarn_core::repo::ActionKind::other,
       .description = fmt::format("{}: {}", failed ? "Hand-off failed" : "Hand-off done", note),
       .ref = fmt::format("job:{}", job.id),
       .created_by = std::string(agent)}));
  return {};
}

}  // namespace

Result<HandoffView> CoreStore::complete_handoff(std::string_view agent, std::string_view job_id, bool failed,
                                                const std::optional<std::string>& note,
                                                const std::optional<std::string>& claim) const {
  const HandoffState target = failed ? HandoffState::failed : HandoffState::done;
  const std::string id = normalize_id(job_id);
  const HandoffRepo repo(*db_);
  auto found = QARN_TRY(repo.get(id));
  if (!found) return std::unexpected(handoff_shared::job_not_found(id));
  const HandoffJob job = std::move(*found);
  const std::int64_t now = clock_->now_ms();
  // Completing needs a token; without one, a fresh token matches no job.
  const ClaimToken token = handoff_shared::chosen_claim(claim, claim_).value_or(ClaimToken());

  bool took_lease = false;
  if (job.state == HandoffState::ready || job.state == HandoffState::claimed) {
    const bool mine = job.state == HandoffState::claimed && job.claim_token == token;
    if (!mine) {
      if (job.state == HandoffState::claimed && claim_runs(job, now)) return std::unexpected(handoff_shared::busy());
      return std::unexpected(not_yours());
    }
    if (!claim_runs(job, now)) took_lease = QARN_TRY(retake_lease(*lease_, id));
  }

  auto finished = finish(repo, id, target, agent, token, now, job.state);
  if (took_lease && (!finished || !finished->changed)) {
    // The lease taken for this call goes back with the job as it now stands.
    auto stored = QARN_TRY(repo.get(id));
    handoff_lease::let_go(lease_, id, stored ? stored->state : job.state);
  }
  if (!finished) return std::unexpected(std::move(finished).error());
  if (!finished->changed) return handoff_view(finished->job);

  QARN_CHECK(end_pull_run(AgentRunRepo(*db_), id, agent, failed));
  if (note) QARN_CHECK(record_note(*db_, finished->job, agent, failed, *note));
  handoff_lease::let_go(lease_, id, finished->job.state);
  return handoff_view(finished->job);
}

}  // namespace qarn_mcp::store
