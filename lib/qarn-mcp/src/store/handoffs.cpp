// Listing and claiming hand-off jobs, and the actions an agent records for a
// meeting. The claim in the library settles agents on this device; the job
// lease, asked before a claim is made, settles devices.
#include <limits>

#include <fmt/core.h>

#include "qarn_core/repo/agents.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/handoffs.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "store/handoff_lease.hpp"
#include "store/handoff_shared.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::AgentRunRepo;
using qarn_core::repo::Claim;
using qarn_core::repo::ClaimToken;
using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;

constexpr std::string_view kRequeued =
    "The claim ran out before the job was finished, so it was put back in the queue.";
constexpr std::string_view kTakenOver =
    "The claim ran out before the job was finished, so another agent took it over.";

std::int64_t claim_end(std::int64_t now) {
  if (now > std::numeric_limits<std::int64_t>::max() - kHandoffClaimMs) return std::numeric_limits<std::int64_t>::max();
  return now + kHandoffClaimMs;
}

// Claims that ran out go back in the queue, with their running runs ended,
// unless a run of the app's executor still works on the job: ending that one
// is the executor's work. The job lease is not asked.
qarn_core::Result<void> requeue_expired(const qarn_core::Db& db, std::int64_t now) {
  return db.with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    auto jobs = QARN_TRY(conn.query_all(
        "SELECT j.id FROM handoff_jobs j WHERE j.state = 'claimed' AND (j.lease_until IS NULL OR j.lease_until <= ?1) "
        "AND NOT EXISTS (SELECT 1 FROM agent_runs r WHERE r.job_id = j.id AND r.status = 'running' "
        "AND r.engine IS NOT NULL AND r.engine <> ?2) ORDER BY j.ready_at, j.created_at, j.id",
        {now, kPullEngine}, [](const qarn_core::Row& row) { return row.text(0); }));
    for (const std::string& job_id : jobs) {
      auto runs = QARN_TRY(conn.query_all("SELECT id FROM agent_runs WHERE job_id = ?1 AND status = 'running'",
                                          {job_id}, [](const qarn_core::Row& row) { return row.text(0); }));
      const std::int64_t changed_at = qarn_core::now_ms();
      QARN_CHECK(conn.execute(
          "UPDATE handoff_jobs SET state = 'ready', lease_holder = NULL, lease_until = NULL, claim_token = NULL, "
          "updated_at = ?2 WHERE id = ?1 AND state = 'claimed'",
          {job_id, changed_at}));
      for (const std::string& run_id : runs)
        QARN_CHECK(conn.execute(
            "UPDATE agent_runs SET status = 'expired', ended_at = ?2, log_tail = ?3 WHERE id = ?1 AND status = "
            "'running'",
            {run_id, qarn_core::now_ms(), kRequeued}));
    }
    return {};
  });
}

// A new claim's pull run; a claim that took over a lapsed one first ends the
// job's running runs, the app executor's included.
Result<void> start_pull_run(const CoreStore& store, const HandoffJob& job, std::string_view agent,
                            bool took_over) {
  const AgentRunRepo runs(*store.db());
  if (took_over) {
    auto earlier = QARN_TRY(runs.for_job(job.id));
    for (const auto& run : earlier)
      if (run.status == qarn_core::repo::kRunRunning)
        QARN_CHECK(runs.finish(run.id, {.status = "expired", .log_tail = std::string(kTakenOver)}));
  }
  QARN_CHECK(runs.start({.job_id = job.id,
                         .device = store.device_name(),
                         .agent_name = std::string(agent),
                         .engine = std::string(kPullEngine)}));
  return {};
}

}  // namespace

Result<std::vector<HandoffItem>> CoreStore::list_handoffs(const std::optional<HandoffState>& state,
                                                          const std::optional<std::string>& agent_filter) const {
  QARN_CHECK(requeue_expired(*db_, clock_->now_ms()));
  auto jobs = QARN_TRY(HandoffRepo(*db_).list(state, agent_filter));
  std::vector<HandoffItem> items;
  items.reserve(jobs.size());
  for (const HandoffJob& job : jobs) items.push_back(QARN_TRY(handoff_item(job)));
  return items;
}

Result<HandoffView> CoreStore::get_handoff(std::string_view agent, std::string_view job_id,
                                           const std::optional<std::string>& claim) const {
  const std::string id = normalize_id(job_id);
  const HandoffRepo repo(*db_);
  auto found = QARN_TRY(repo.get(id));
  if (!found) return std::unexpected(handoff_shared::job_not_found(id));
  const HandoffJob job = std::move(*found);
  if (job.state != HandoffState::ready && job.state != HandoffState::claimed) return handoff_view(job);

  const std::int64_t now = clock_->now_ms();
  const std::optional<ClaimToken> token = handoff_shared::chosen_claim(claim, claim_);
  if (!qarn_core::repo::claim_is_free(job, token, now)) return std::unexpected(handoff_shared::busy());

  const bool renewal =
      job.state == HandoffState::claimed && job.claim_token && token && *job.claim_token == *token;
  auto granted = renewal ? handoff_lease::renew(*lease_, id) : handoff_lease::claim(*lease_, id);
  if (!granted) return std::unexpected(std::move(granted).error());
  if (!*granted) return std::unexpected(handoff_shared::busy());
  // A new claim always gets a fresh token, even when the agent brought one.
  ClaimToken held = renewal ? *token : ClaimToken();
  if (!renewal) QARN_CHECK(handoff_lease::catch_up(*lease_, id));

  auto claimed = QARN_TRY(repo.claim(id, agent, held, now, claim_end(now)));
  switch (claimed.outcome) {
    case Claim::Claimed: {
      if (!renewal) {
        QARN_CHECK(start_pull_run(*this, claimed.job, agent, claimed.previous_holder.has_value()));
      }
      auto view = QARN_TRY(handoff_view(claimed.job));
      view.claim = held.text();
      return view;
    }
    case Claim::HeldByOther:
      return std::unexpected(handoff_shared::busy());
    case Claim::NotClaimable:
      handoff_lease::let_go(lease_, id, claimed.job.state);
      return handoff_view(claimed.job);
  }
  return std::unexpected(StoreError::failed("The hand-off claim ended in an unknown way."));
}

Result<std::vector<std::string>> CoreStore::log_actions(std::string_view agent, std::string_view meeting_id,
                                                        const std::vector<ActionInput>& actions) const {
  const auto found = QARN_TRY(meeting(normalize_id(meeting_id)));
  const qarn_core::repo::AgentActionRepo repo(*db_);
  std::vector<std::string> ids;
  ids.reserve(actions.size());
  for (const ActionInput& action : actions) {
    auto recorded = QARN_TRY(repo.create({.meeting_id = found.id,
                                          .run_id = std::nullopt,
                                          .kind = action.kind,
                                          .description = action.description,
                                          .ref = action.ref,
                                          .created_by = std::string(agent)}));
    ids.push_back(std::move(recorded.id));
  }
  return ids;
}

}  // namespace qarn_mcp::store
