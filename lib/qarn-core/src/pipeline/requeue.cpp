// The start-up re-queue (see requeue.hpp).
#include "pipeline/requeue.hpp"

#include <atomic>
#include <exception>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "pipeline/run_job.hpp"
#include "pipeline/signal.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_log/log.hpp"
#include "pipeline/log_target.hpp"

namespace qarn_core::pipeline {
namespace {

Awaitable<void> resume_one(JobEnvPtr env, std::string id) {
  qarn_log::info(kLogTarget, "resuming meeting {}", id);
  auto outcome = co_await process(env, id, false);
  if (!outcome) qarn_log::warn(kLogTarget, "meeting {}: resume failed: {}", id, outcome.error().log_text());
}

}  // namespace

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
  if (ids.empty()) co_return ids;
  // Side by side, so that a meeting waiting for room holds back none of the
  // others; their turns still come one at a time.
  auto left = std::make_shared<std::atomic<std::size_t>>(ids.size());
  auto all_ended = detail::Signal::create();
  const auto seen = all_ended->generation();
  auto executor = co_await boost::asio::this_coro::executor;
  for (const auto& id : ids) {
    auto ended = [left, all_ended, id](std::exception_ptr escaped) {
      if (escaped) qarn_log::error(kLogTarget, "meeting {}: resume ended by an exception", id);
      if (left->fetch_sub(1) == 1) all_ended->notify();
    };
    boost::asio::co_spawn(executor, resume_one(env, id), std::move(ended));
  }
  co_await all_ended->changed_since(seen);
  co_return ids;
}

}  // namespace qarn_core::pipeline
