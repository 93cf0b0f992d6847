// Transcription jobs the shell starts on the run time without waiting for them.
#include "corvane/recording/pipeline_jobs.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_log/log.hpp"

namespace corvane::pipeline_jobs {

namespace asio = boost::asio;
using qarn_core::InProgress;
using qarn_core::pipeline::Pipeline;
using qarn_core::pipeline::admission::JobHold;

namespace {

// The hold and the mark live in the coroutine's frame until the job ended.
qarn_core::Awaitable<void> process_task(std::shared_ptr<Pipeline> pipeline, std::string meeting_id,
                                        [[maybe_unused]] JobHold hold, [[maybe_unused]] InProgress mark,
                                        recorder::HandOver hand_over) {
  std::optional<qarn_core::pipeline::RecordedEnd> end;
  if (hand_over.end) end = qarn_core::pipeline::RecordedEnd{hand_over.end->first, hand_over.end->second};
  auto processing = pipeline->process(meeting_id, end);
  auto outcome = co_await std::move(processing);
  if (!outcome) qarn_log::warn(kTarget, "meeting {}: {}", meeting_id, outcome.error().log_text());
  if (hand_over.ended) hand_over.ended();
}

qarn_core::Awaitable<void> resume_task(std::shared_ptr<Pipeline> pipeline, std::vector<std::string> ids,
                                       [[maybe_unused]] JobHold hold) {
  auto resuming = pipeline->resume(std::move(ids));
  const auto resumed = co_await std::move(resuming);
  qarn_log::info(kTarget, "resumed {} meeting(s)", resumed.size());
}

}  // namespace

void spawn_process(std::shared_ptr<Pipeline> pipeline, const std::string& meeting_id, JobHold hold,
                   asio::io_context& context, recorder::HandOver hand_over) {
  auto mark = InProgress::start(meeting_id);
  asio::co_spawn(
      context,
      process_task(std::move(pipeline), meeting_id, std::move(hold), std::move(mark), std::move(hand_over)),
      asio::detached);
}

recorder::Processor hand_over(std::shared_ptr<Pipeline> pipeline, asio::io_context& context) {
  return [pipeline = std::move(pipeline), &context](const std::string& meeting_id, recorder::HandOver given) {
    spawn_process(pipeline, meeting_id, JobHold::counted(), context, std::move(given));
  };
}

void spawn_resume(std::shared_ptr<Pipeline> pipeline, std::vector<std::string> ids, JobHold hold,
                  asio::io_context& context) {
  asio::co_spawn(context, resume_task(std::move(pipeline), std::move(ids), std::move(hold)),
                 asio::detached);
}

}  // namespace corvane::pipeline_jobs
