// Reading `handoff_jobs` rows, shared by the job operations and the claims,
// which both read a job back on the connection they already hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/agents.hpp"

namespace qarn_core::repo::detail {

// Every read of `handoff_jobs` selects these columns in this order.
inline constexpr std::string_view kJobColumns =
    "id, meeting_id, kind, agent_name, executor, state, ready_at, payload, created_at, updated_at, "
    "completed_by, lease_holder, lease_until, claim_token";

Result<HandoffJob> read_job(const Row& row);
Result<std::optional<HandoffJob>> job_in(Conn& conn, std::string_view id);
// "handoff job {id}", for a job that is not there.
Error job_not_found(std::string_view id);
// The refusal of a state change the job's current state does not allow.
Error cannot_move(const HandoffState& from, const HandoffState& to);

}  // namespace qarn_core::repo::detail
