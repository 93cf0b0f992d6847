#include "qarn_agent/handoff/manual.hpp"

#include <fmt/format.h>

#include "qarn_agent/handoff/filing.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_agent::handoff {
namespace {

using qarn_core::Error;
using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;

}  // namespace

qarn_core::Result<std::optional<HandoffJob>> send_now_for(const qarn_core::Db& db,
                                                          const qarn_core::settings::Settings& settings,
                                                          std::string_view meeting_id, std::int64_t now) {
  auto meeting = qarn_core::repo::MeetingRepo(db).get(meeting_id);
  if (!meeting) return std::unexpected(meeting.error());
  if (!*meeting) return std::unexpected(Error::not_found(fmt::format("meeting {}", meeting_id)));
  if ((*meeting)->status != qarn_core::repo::Status::ready)
    return std::unexpected(Error::invalid(std::string(kNotTranscribedYet)));

  auto current = handoff_job(db, meeting_id);
  if (!current) return std::unexpected(current.error());
  if (!*current) {
    current = make_handoff_for(db, settings, meeting_id, now);
    if (!current) return std::unexpected(current.error());
    if (!*current) return std::optional<HandoffJob>();
  }
  const HandoffJob& job = **current;
  if (job.state != HandoffState::waiting) {
    auto stored = reload(db, job.id);
    if (!stored) return std::unexpected(stored.error());
    return std::optional<HandoffJob>(std::move(*stored));
  }
  auto goes = follow_meeting(db, settings, job);
  if (!goes) return std::unexpected(goes.error());
  if (!*goes) return std::optional<HandoffJob>();
  if (auto moved = HandoffRepo(db).mark_ready(job.id, now); !moved) return std::unexpected(moved.error());
  auto stored = reload(db, job.id);
  if (!stored) return std::unexpected(stored.error());
  return std::optional<HandoffJob>(std::move(*stored));
}

qarn_core::Result<HandoffJob> retry_for(const qarn_core::Db& db, std::string_view job_id, std::int64_t now) {
  auto job = reload(db, job_id);
  if (!job) return std::unexpected(job.error());
  if (job->state != HandoffState::failed) return std::unexpected(Error::invalid(std::string(kOnlyFailedRetried)));
  if (auto moved = HandoffRepo(db).mark_ready(job->id, now); !moved) return std::unexpected(moved.error());
  return reload(db, job_id);
}

qarn_core::Result<void> expire_running(const qarn_core::Db& db, std::string_view job_id) {
  const qarn_core::repo::AgentRunRepo runs(db);
  auto listed = runs.for_job(job_id);
  if (!listed) return std::unexpected(listed.error());
  for (const auto& run : *listed) {
    if (run.status != qarn_core::repo::kRunRunning) continue;
    const qarn_core::repo::RunOutcome expired{.status = "expired", .log_tail = std::string(kClaimRanOut)};
    if (auto finished = runs.finish(run.id, expired); !finished) return std::unexpected(finished.error());
  }
  return {};
}

}  // namespace qarn_agent::handoff
