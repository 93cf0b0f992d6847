// Running one job: the row is read and marked active, the path of its
// direction runs, and a stop becomes the row's next state and the worker's
// answer. The upload's outer loop (a file that changed is sent again under
// a new blob id, three times at most) and the relay deletion are here; one
// upload round is in upload_round.cpp.
#include <fmt/core.h>

#include "blobs/steps.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync::blobs {
namespace {

constexpr int kUploadAttempts = 3;

struct Settled {
  JobOutcome outcome;
  JobResult answer;
};

Settled settled_of(const Stop& stop) {
  using Kind = Stop::Kind;
  switch (stop.kind()) {
    case Kind::Held:
      return {{JobOutcome::Kind::Requeue, {}, false}, {JobResult::Kind::Held, {}}};
    case Kind::Retry:
    case Kind::RetryLong:
      return {{JobOutcome::Kind::Retry, stop.sentence(), stop.is(Kind::RetryLong)},
              {JobResult::Kind::Later, stop.sentence()}};
    case Kind::RetryNow:
      return {{JobOutcome::Kind::RetryNow, stop.sentence(), false}, {JobResult::Kind::Later, stop.sentence()}};
    case Kind::Fail:
      return {{JobOutcome::Kind::Failed, stop.sentence(), false}, {JobResult::Kind::Failed, stop.sentence()}};
    case Kind::Changed:
    case Kind::Sync:
      break;
  }
  const std::string sentence(kRecordingChanged);
  return {{JobOutcome::Kind::RetryNow, sentence, false}, {JobResult::Kind::Later, sentence}};
}

}  // namespace

qarn_core::Awaitable<Result<JobResult>> BlobJobs::run_job(Capabilities capabilities, std::string blob_id,
                                                          Direction direction) {
  if (!recordings_on_) co_return JobResult{JobResult::Kind::Later, std::string(kNoRecordings)};
  auto loading = load(blob_id, direction);
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(loaded.error().into_sync());
  if (!*loaded) co_return JobResult{};
  auto job = std::move(**loaded);
  if (job.state == "failed")
    co_return JobResult{JobResult::Kind::Failed, job.last_error.value_or(std::string(kTurnedDown))};
  if (job.state == "done") co_return JobResult{};
  auto activating = set_state(blob_id, direction, "active");
  QARN_CO_CHECK(co_await std::move(activating));
  qarn_log::debug(kBlobsLogTarget, "blobs: {} job {}", direction_text(direction), blob_id);

  auto path_run = direction == Direction::Up     ? up(job, capabilities)
                  : direction == Direction::Down ? down(job, capabilities)
                                                 : delete_job(job);
  auto ran = co_await std::move(path_run);
  if (ran) co_return JobResult{};
  // An upload that started over carries its new blob id.
  blob_id = job.blob_id;

  const auto& stop = ran.error();
  if (stop.is(Stop::Kind::Sync)) {
    // The job waits queued and the worker backs off as a whole.
    auto requeueing = set_state(blob_id, direction, "queued");
    (void)co_await std::move(requeueing);
    co_return std::unexpected(stop.into_sync());
  }
  auto [outcome, answer] = settled_of(stop);
  auto settle_step = [this, blob_id, direction, outcome = std::move(outcome)]() -> Step<void> {
    auto written = settle(blob_id, direction, outcome, qarn_core::now_ms());
    if (!written) return std::unexpected(Stop::database(std::move(written).error()));
    return {};
  };
  auto settling = tracked<void>(std::move(settle_step));
  auto written = co_await std::move(settling);
  if (!written) co_return std::unexpected(written.error().into_sync());
  co_return std::move(answer);
}

qarn_core::Awaitable<Step<bool>> BlobJobs::meeting_here(std::string meeting_id) {
  auto ask = [meeting_id](qarn_core::Conn& conn) { return meeting_exists(conn, meeting_id); };
  auto asking = db_step<bool>(std::move(ask));
  co_return co_await std::move(asking);
}

qarn_core::Awaitable<Step<void>> BlobJobs::forget_gone_meeting(const Job& job, Direction direction) {
  auto deleting = delete_remote(job.blob_id);
  QARN_CO_CHECK(co_await std::move(deleting));
  auto dropping = drop_row(job.blob_id, direction);
  co_return co_await std::move(dropping);
}

qarn_core::Awaitable<Step<void>> BlobJobs::up(Job& job, Capabilities capabilities) {
  if (!is_ulid(job.meeting_id) || !valid_file_name(job.file) || !valid_kind(job.kind))
    co_return std::unexpected(Stop::fail(kBadRecordingName));
  auto asking = meeting_here(job.meeting_id);
  QARN_CO_TRY(here, co_await std::move(asking));
  if (!here) {
    auto forgetting = forget_gone_meeting(job, Direction::Up);
    co_return co_await std::move(forgetting);
  }
  if (!capabilities.blobs) co_return std::unexpected(Stop::retry_long(kNoRecordings));
  auto folder = qarn_core::paths::meeting_dir_in(data_dir_, job.meeting_id);
  if (!folder) co_return std::unexpected(Stop::fail(kBadRecordingName));
  const auto path = *folder / job.file;

  auto rounds = up_rounds(job, capabilities, path);
  auto ended = co_await std::move(rounds);
  if (!ended && ended.error().is(Stop::Kind::Fail) && ended.error().sentence() == kRecordingGone) {
    // A file that went with its meeting is no failure: the job goes too.
    auto asking_again = meeting_here(job.meeting_id);
    QARN_CO_TRY(still_here, co_await std::move(asking_again));
    if (!still_here) {
      auto forgetting = forget_gone_meeting(job, Direction::Up);
      co_return co_await std::move(forgetting);
    }
  }
  co_return ended;
}

qarn_core::Awaitable<Step<void>> BlobJobs::up_rounds(Job& job, const Capabilities& capabilities,
                                                     const std::filesystem::path& path) {
  for (int attempt = 0;; ++attempt) {
    if (attempt == kUploadAttempts) co_return std::unexpected(Stop::retry_now(kRecordingChanged));
    auto round = up_round(job, capabilities, path);
    auto ended = co_await std::move(round);
    if (ended) {
      if (*ended) qarn_log::debug(kBlobsLogTarget, "blobs: meeting removed before upload {} finished", job.blob_id);
      co_return Step<void>{};
    }
    if (!ended.error().is(Stop::Kind::Changed)) co_return std::unexpected(std::move(ended).error());

    // The relay's copy of the old file is of no use to anyone.
    auto deleting = delete_remote(job.blob_id);
    QARN_CO_CHECK(co_await std::move(deleting));
    auto new_id = qarn_core::new_id();
    auto restarting = restart(job.blob_id, new_id);
    QARN_CO_CHECK(co_await std::move(restarting));
    qarn_log::debug(kBlobsLogTarget, "blobs: upload restarted as {}", new_id);
    job.blob_id = std::move(new_id);
    job.parts.reset();
    job.part_bytes.reset();
    job.plain_bytes.reset();
    job.plain_sha256.reset();
    job.sealed_bytes.reset();
    job.sealed_sha256.reset();
    job.parts_done = 0;
  }
}

qarn_core::Awaitable<Step<void>> BlobJobs::delete_job(Job& job) {
  auto forgetting = forget_gone_meeting(job, Direction::Delete);
  co_return co_await std::move(forgetting);
}

}  // namespace qarn_sync::blobs
