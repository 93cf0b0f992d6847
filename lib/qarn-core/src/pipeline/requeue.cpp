// The start-up re-queue (see requeue.hpp).
#include "pipeline/requeue.hpp"

#include <system_error>

#include <fmt/format.h>

#include "pipeline/run_job.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_log/log.hpp"
#include "pipeline/log_target.hpp"

namespace qarn_core::pipeline {
namespace {
}

Result<std::vector<std::string>> pending(const JobEnv& env) {
  repo::MeetingRepo meetings(*env.db);
  auto unfinished = QARN_TRY(meetings.list_by_status({repo::Status::recording, repo::Status::processing}));
  std::vector<std::string> ids;
  for (const auto& meeting : unfinished) {
    auto folder = meeting_dir(env, meeting.id);
    if (!folder) continue;
    std::error_code ec;
    // A meeting whose folder is not on this computer is never re-queued.
    if (!std::filesystem::exists(*folder, ec)) continue;
    ids.push_back(meeting.id);
  }
  for (const auto& id : ids) mark_waiting(id);
  return ids;
}

Awaitable<std::vector<std::string>> resume(JobEnvPtr env, std::vector<std::string> ids) {
  // One count for the whole re-queue, so an update cannot start installing
  // between two of its meetings.
  auto hold = env->admission->count();
  for (const auto& id : ids) {
    qarn_log::info(kLogTarget, "resuming meeting {}", id);
    auto outcome = co_await process(env, id, false);
    if (!outcome) qarn_log::warn(kLogTarget, "meeting {}: resume failed: {}", id, outcome.error().log_text());
  }
  co_return ids;
}

}  // namespace qarn_core::pipeline
