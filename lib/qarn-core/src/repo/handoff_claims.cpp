// Claims of hand-off jobs. Each decision reads the job, decides and writes
// inside one BEGIN IMMEDIATE transaction, so SQLite's write lock is held from
// before the read until the commit: two agents (in this process or another)
// claiming one job at once see one Claimed and one HeldByOther.
#include <fmt/core.h>

#include "handoff_rows.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {
namespace {

using detail::job_in;
using detail::job_not_found;

// A claim whose lease has not ended by `now`; a claim without an end has
// lapsed.
bool lease_runs(const HandoffJob& job, std::int64_t now) { return job.lease_until && *job.lease_until > now; }

bool holds(const HandoffJob& job, const ClaimToken& token) { return job.claim_token && *job.claim_token == token; }

Result<HandoffJob> reread(Conn& conn, std::string_view id) {
  auto job = QARN_TRY(job_in(conn, id));
  if (!job) return fail(job_not_found(id));
  return std::move(*job);
}

}  // namespace

bool claim_is_free(const HandoffJob& job, const std::optional<ClaimToken>& presented, std::int64_t now) {
  if (job.state == HandoffState::ready) return true;
  if (job.state != HandoffState::claimed) return false;
  if (!lease_runs(job, now)) return true;
  return presented && holds(job, *presented);
}

Result<Claim> HandoffRepo::claim(std::string_view id, std::string_view holder, const ClaimToken& token,
                                 std::int64_t now, std::int64_t lease_until) const {
  return db_.with_tx([&](Conn& conn) -> Result<Claim> {
    auto job = QARN_TRY(reread(conn, id));
    bool claimed = job.state == HandoffState::claimed;
    if (!claimed && job.state != HandoffState::ready) return Claim{Claim::NotClaimable, std::move(job), {}};
    bool renewal = claimed && holds(job, token);
    if (claimed && !renewal && lease_runs(job, now)) return Claim{Claim::HeldByOther, std::move(job), {}};

    // A renewal keeps the first holder's name; taking over a lapsed claim
    // reports whose it was.
    std::string holder_to_write(holder);
    std::optional<std::string> previous_holder;
    if (renewal) {
      if (job.lease_holder) holder_to_write = *job.lease_holder;
    } else if (claimed) {
      previous_holder = job.lease_holder;
    }
    QARN_CHECK(conn.execute(
        "UPDATE handoff_jobs SET state = 'claimed', lease_holder = ?2, lease_until = ?3, claim_token = ?5, "
        "updated_at = ?4 WHERE id = ?1",
        {id, holder_to_write, lease_until, now_ms(), token.text()}));
    auto stored = QARN_TRY(reread(conn, id));
    return Claim{Claim::Claimed, std::move(stored), std::move(previous_holder)};
  });
}

Result<Finish> HandoffRepo::finish_claimed(std::string_view id, const HandoffState& target,
                                           std::string_view agent_name, const ClaimToken& token,
                                           std::int64_t now) const {
  if (target != HandoffState::done && target != HandoffState::failed)
    return fail(Error::invalid(fmt::format("a hand-off job cannot be completed as `{}`", target.text())));
  return db_.with_tx([&](Conn& conn) -> Result<Finish> {
    auto job = QARN_TRY(reread(conn, id));
    // Before any token test, so that repeating a completion always succeeds.
    if (job.state == target) return Finish{Finish::AlreadyFinished, std::move(job)};
    bool claimed = job.state == HandoffState::claimed;
    if (!claimed && job.state != HandoffState::ready) return fail(detail::cannot_move(job.state, target));
    // The lease end is not looked at: the holder may still finish after its
    // lease lapsed, as long as nobody took the job over.
    if (claimed && holds(job, token)) {
      QARN_CHECK(conn.execute(
          "UPDATE handoff_jobs SET state = ?2, completed_by = ?3, lease_holder = ?3, lease_until = NULL, "
          "claim_token = NULL, updated_at = ?4 WHERE id = ?1",
          {id, target.text(), agent_name, now_ms()}));
      auto stored = QARN_TRY(reread(conn, id));
      return Finish{Finish::Finished, std::move(stored)};
    }
    if (claimed && lease_runs(job, now)) return Finish{Finish::HeldByOther, std::move(job)};
    return Finish{Finish::NotHeld, std::move(job)};
  });
}

}  // namespace qarn_core::repo
