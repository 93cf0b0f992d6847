// Which first-pass hand-off jobs exist and when they may run: the job filed
// when the pipeline finishes a meeting (again from the due list when that
// failed or the app stopped in between), the naming wait after which a
// waiting job becomes ready, and a waiting job following its meeting to the
// agent its collection names now. Every operation runs synchronously on the
// caller's thread; each repository call locks the connection on its own, and
// the dedup keys and the state moves the repository allows keep concurrent
// filers consistent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_agent::handoff {

// How long a job waits for the speakers to be named, counted from the
// meeting's finish.
inline constexpr std::int64_t kNamingWaitMs = 1'800'000;

// The first-pass jobs made or found from the due list, in its order.
struct DueMade {
  std::vector<std::string> job_ids;
};

// "handoff:{meeting id}": one live first-pass job per meeting.
std::string handoff_dedup_key(std::string_view meeting_id);

// The meeting's current first-pass job: the last of its jobs of kind
// "handoff" that is not cancelled.
qarn_core::Result<std::optional<qarn_core::repo::HandoffJob>> handoff_job(const qarn_core::Db& db,
                                                                          std::string_view meeting_id);

// Whether the job may leave "waiting": 30 minutes after its finish, or at
// once for a meeting recorded on this device whose naming questions are all
// answered or skipped.
qarn_core::Result<bool> is_ready(const qarn_core::Db& db, std::string_view device_name,
                                 const qarn_core::repo::HandoffJob& job, std::int64_t now);

// Whether a waiting job still has somewhere to go; re-routes it when its
// meeting's route names another agent or executor now.
qarn_core::Result<bool> follow_meeting(const qarn_core::Db& db, const qarn_core::settings::Settings& settings,
                                       const qarn_core::repo::HandoffJob& job);

// The job as stored now; not found "handoff job {}" when it is gone.
qarn_core::Result<qarn_core::repo::HandoffJob> reload(const qarn_core::Db& db, std::string_view job_id);

// Files the first-pass job of a meeting that finished at `finished_at`, or
// finds the one it has, and clears its due row; none when the meeting goes
// to no agent. On an error the due row stays for the next try.
qarn_core::Result<std::optional<qarn_core::repo::HandoffJob>> make_handoff_for(
    const qarn_core::Db& db, const qarn_core::settings::Settings& settings, std::string_view meeting_id,
    std::int64_t finished_at);

// `make_handoff_for` with now as the finish.
qarn_core::Result<std::optional<qarn_core::repo::HandoffJob>> on_meeting_ready(
    const qarn_core::Db& db, const qarn_core::settings::Settings& settings, std::string_view meeting_id,
    std::int64_t now);

// Files the jobs still due; one meeting's failure is logged and skipped.
qarn_core::Result<DueMade> make_due_handoffs_for(const qarn_core::Db& db,
                                                 const qarn_core::settings::Settings& settings);

// Moves every waiting job that is ready now to "ready"; gives their ids.
qarn_core::Result<std::vector<std::string>> promote_ready(const qarn_core::Db& db,
                                                          const qarn_core::settings::Settings& settings,
                                                          std::int64_t now);

}  // namespace qarn_agent::handoff
