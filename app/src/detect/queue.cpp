// The always-on conversation queue: finished conversations handed to the pipeline as background jobs.
#include "corvane/detect/queue.hpp"

#include <algorithm>
#include <system_error>

#include "corvane/bridge/helpers.hpp"
#include "corvane/detect/always_on.hpp"
#include "corvane/detect/retention.hpp"
#include "corvane/detect/service.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/job.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::detect::queue {
namespace {

namespace fs = std::filesystem;
using qarn_core::repo::MeetingRepo;
using qarn_core::repo::Source;
using qarn_core::repo::Status;
using service::kTarget;

// The pipeline's background job, waited for on the queue's own thread: the
// run time's workers never block on it.
HandOver pipeline_hand_over(std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline) {
  return [pipeline = std::move(pipeline)](const std::string& meeting_id) -> qarn_core::Result<Handed> {
    auto job = pipeline->process_background(meeting_id);
    auto ran = qarn_core::block_on(std::move(job));
    if (!ran) return std::unexpected(ran.error());
    return ran->gave_way ? Handed::GaveWay : Handed::Finished;
  };
}

}  // namespace

std::string_view to_text(Hold hold) {
  switch (hold) {
    case Hold::InFlight: return "InFlight";
    case Hold::Recording: return "Recording";
    case Hold::PipelineBusy: return "PipelineBusy";
    case Hold::Empty: return "Empty";
  }
  return "Empty";
}

std::vector<std::string> queued(const std::vector<qarn_core::repo::Meeting>& meetings, const fs::path& data_dir) {
  std::vector<std::string> ids;
  for (const auto& meeting : meetings) {
    if (meeting.source != Source::always_on || !meeting.ended_at) continue;
    auto folder = qarn_core::paths::meeting_dir_in(data_dir, meeting.id);
    std::error_code error;
    if (folder && fs::is_directory(*folder, error)) ids.push_back(meeting.id);
  }
  return ids;
}

Queue::Queue(App& app, std::shared_ptr<state::AppState> shared, HandOver hand_over,
             std::function<std::int64_t()> wall_ms)
    : app_(app), shared_(std::move(shared)), hand_over_(std::move(hand_over)), wall_ms_(std::move(wall_ms)) {}

std::optional<Hold> Queue::hold() const {
  if (in_flight_) return Hold::InFlight;
  if (shared_->recorder->state() != recorder::RecState::Idle) return Hold::Recording;
  if (qarn_core::pipeline::busy()) return Hold::PipelineBusy;
  return std::nullopt;
}

void Queue::sweep() {
  swept_at_ = wall_ms_();
  retention::sweep(app_, *shared_, *swept_at_);
}

void Queue::pass() {
  if (!swept_at_ || wall_ms_() - *swept_at_ >= kSweepEveryMs) sweep();
  std::optional<Hold> holding = hold();
  std::optional<std::string> next;
  if (!holding) {
    auto waiting = MeetingRepo(*shared_->db).list_by_status({Status::recording, Status::processing});
    if (!waiting) commands::log_core_error("always-on queue", waiting.error());
    auto ids = waiting ? queued(*waiting, shared_->data_dir) : std::vector<std::string>{};
    if (ids.empty()) holding = Hold::Empty;
    else next = ids.front();
  }
  if (next) {
    qarn_log::info(kTarget, "always-on: transcribing conversation {}", *next);
    in_flight_ = true;
    auto handed = hand_over_(*next);
    in_flight_ = false;
    if (!handed) {
      qarn_log::warn(kTarget, "always-on: conversation {}: {}", *next, handed.error().message());
    } else if (*handed == Handed::Finished) {
      if (auto control = app_.states().get<always_on::AlwaysOn>()) control->wake_queue();
    } else {
      qarn_log::info(kTarget, "always-on: conversation {} gave way to a meeting", *next);
    }
    return;
  }
  if (holding && holding != last_logged_) {
    qarn_log::debug(kTarget, "always-on queue: holding ({})", to_text(*holding));
    last_logged_ = holding;
  }
}

void run(App& app) {
  auto control = app.states().get<always_on::AlwaysOn>();
  auto shared = app.states().get<state::AppState>();
  if (!control || !shared) return;
  Queue queue(app, shared, pipeline_hand_over(shared->pipeline), [] { return qarn_core::now_ms(); });
  queue.sweep();
  for (;;) {
    control->wait_queue(kPollWait);
    if (control->stopping()) break;
    queue.pass();
  }
  qarn_log::info(kTarget, "always-on queue: stopped for quit");
}

void spawn(App& app) {
  try {
    qarn_log::spawn_named(std::string(kThread), [&app] { run(app); }).detach();
  } catch (const std::system_error& error) {
    qarn_log::error(kTarget, "always-on queue: cannot start: {}", error.what());
  }
}

}  // namespace corvane::detect::queue
