// The two ways into the pipeline that are not a user waiting for a
// just-stopped recording: background jobs (always-on conversations, behind
// every foreground job) and the start-up re-queue of meetings whose recording
// or processing was cut off by the end of the program.
#include <system_error>

#include <fmt/format.h>

#include "qarn_core/in_progress.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"

namespace qarn_core::pipeline {
namespace {
constexpr std::string_view kLogTarget = "qarn_core::pipeline";
}

Awaitable<Result<Ran>> Pipeline::process_background(std::string meeting_id) {
  InProgress registration = InProgress::start(meeting_id);
  auto hold = admission::JobHold::admit();
  if (!hold) co_return fail(Error::invalid(std::string(admission::kInstallingText)));
  progress(meeting_id, kStageQueued, 0.0f);
  auto turn = co_await scheduler_->background_turn();
  auto outcome = job_ended(meeting_id, co_await run_job(meeting_id, true));
  { auto released = std::move(turn); }
  hold.reset();
  co_return outcome;
}

Result<std::vector<std::string>> Pipeline::pending() const {
  repo::MeetingRepo meetings(*db_);
  auto unfinished = QARN_TRY(meetings.list_by_status({repo::Status::recording, repo::Status::processing}));
  std::vector<std::string> ids;
  for (const auto& meeting : unfinished) {
    auto folder = meeting_dir(meeting.id);
    if (!folder) continue;
    std::error_code ec;
    // A meeting whose folder is not on this computer is never re-queued.
    if (!std::filesystem::exists(*folder, ec)) continue;
    ids.push_back(meeting.id);
  }
  for (const auto& id : ids) mark_waiting(id);
  return ids;
}

Awaitable<std::vector<std::string>> Pipeline::resume(std::vector<std::string> ids) {
  // One count for the whole re-queue, so an update cannot start installing
  // between two of its meetings.
  auto hold = admission::JobHold::counted();
  for (const auto& id : ids) {
    qarn_log::info(kLogTarget, "resuming meeting {}", id);
    auto outcome = co_await process(id);
    if (!outcome) qarn_log::warn(kLogTarget, "meeting {}: resume failed: {}", id, outcome.error().message());
  }
  co_return ids;
}

}  // namespace qarn_core::pipeline
