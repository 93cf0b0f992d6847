// The person's two actions on hand-offs, send a meeting now and try a failed
// hand-off again, and the clean-up of the runs a taken-over claim left
// marked running.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_agent::handoff {

inline constexpr std::string_view kNotTranscribedYet = "This meeting is not transcribed yet, so it cannot be sent.";
inline constexpr std::string_view kOnlyFailedRetried = "Only a hand-off that failed can be tried again.";
inline constexpr std::string_view kClaimRanOut = "The claim ran out before the job was finished, so it was taken over.";

// Makes the meeting's first-pass job ready now, filing it first when there
// is none; a job past waiting comes back unchanged. None when the meeting
// goes to no agent.
qarn_core::Result<std::optional<qarn_core::repo::HandoffJob>> send_now_for(
    const qarn_core::Db& db, const qarn_core::settings::Settings& settings, std::string_view meeting_id,
    std::int64_t now);

// Makes a failed job ready again; any other state is refused.
qarn_core::Result<qarn_core::repo::HandoffJob> retry_for(const qarn_core::Db& db, std::string_view job_id,
                                                         std::int64_t now);

// Ends the job's runs still marked running as "expired".
qarn_core::Result<void> expire_running(const qarn_core::Db& db, std::string_view job_id);

}  // namespace qarn_agent::handoff
