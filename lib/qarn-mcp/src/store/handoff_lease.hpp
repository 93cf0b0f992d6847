// How the hand-off operations use the job lease. Each lease call is driven
// to its end on the calling thread; no transaction is open meanwhile. Lease
// trouble the agent cannot act on goes to standard error, the agent server's
// log, never into a tool result.
#pragma once

#include <memory>
#include <string>

#include "qarn_core/repo/agents.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_mcp/store/error.hpp"

namespace qarn_mcp::store::handoff_lease {

// The sync-not-working refusal reaches the agent as it is (it says what to
// do); any other lease error is a store failure.
StoreError lease_error(const qarn_core::Error& error);

// Asks for the job's lease for the claim length: granted or not.
Result<bool> claim(qarn_core::JobLease& lease, const std::string& job_id);
Result<bool> renew(qarn_core::JobLease& lease, const std::string& job_id);

// Brings this device up to date before work starts on the job; when that
// fails the lease is given back.
Result<void> catch_up(qarn_core::JobLease& lease, const std::string& job_id);

// Gives the lease back, publishing first when the job has ended. Never
// fails: what goes wrong is logged, and the caller goes on.
void let_go(const std::shared_ptr<qarn_core::JobLease>& lease, const std::string& job_id,
            const qarn_core::repo::HandoffState& state);

}  // namespace qarn_mcp::store::handoff_lease
