// Correction jobs: when a speaker of meetings an agent already handled gets
// a new name or identity, each such meeting gets one correction job for its
// agent, ready at once. Meetings whose first pass has not run yet, or that
// an import completed, get none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/identity_changes.hpp"

namespace qarn_agent::handoff {

// "correction:{meeting id}:{identity change id}".
std::string correction_dedup_key(std::string_view meeting_id, std::string_view change_id);

// The correction jobs this change made.
qarn_core::Result<std::vector<qarn_core::repo::HandoffJob>> on_identity_changed(
    const qarn_core::Db& db, const qarn_core::repo::IdentityChange& change, std::int64_t now);

// The corrections for every change not yet handled, each change marked
// handled after its jobs; the first failure stops the pass and leaves that
// change for the next one.
qarn_core::Result<std::vector<qarn_core::repo::HandoffJob>> on_new_identity_changes(const qarn_core::Db& db,
                                                                                    std::int64_t now);

}  // namespace qarn_agent::handoff
