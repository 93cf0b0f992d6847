// The recordings worker's task: rounds of housekeeping, capability and
// selection checks, discovery and a minute of transfer jobs, with a wait
// after each round chosen by how it ended and a doubling back-off after a
// failed one.
#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "blobs/steps.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::blob_worker {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kWorkerLogTarget = "qarn_sync::blob_worker";
constexpr seconds kIdleWait{60};
constexpr seconds kDiscoveryInterval{60};
constexpr seconds kHoldPause{5};
constexpr seconds kRoundBudget{60};
constexpr seconds kCapabilityRecheck{600};
constexpr seconds kFirstBackOff{30};
constexpr seconds kLongestBackOff{1800};
constexpr std::int64_t kKeepDoneMs = 2'592'000'000;
constexpr milliseconds kRunEndedLook{5};

// What this device chose for recordings, read on the blocking pool.
struct RecordingsChoice {
  bool selected = false;
  RecordingsMode mode = RecordingsMode::Off;
};

Result<RecordingsChoice> read_choice(const qarn_core::Db& db) {
  auto chosen = QARN_TRY(selection::load(db));
  auto mode = QARN_TRY(selection::recordings_mode(db));
  return RecordingsChoice{chosen.recordings, mode};
}

template <class T>
Result<T> sync_result_of(blobs::Step<T> step) {
  if (!step) return std::unexpected(step.error().into_sync());
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*step);
}

template <class T>
blobs::Step<T> step_of_sync(Result<T> result) {
  if (!result) return std::unexpected(blobs::Stop::sync(std::move(result).error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

}  // namespace

std::shared_ptr<BlobWorker> BlobWorker::make(std::shared_ptr<client::SyncClient> client, std::shared_ptr<blobs::BlobJobs> jobs,
                                             boost::asio::any_io_executor executor,
                                             std::shared_ptr<client::SyncClock> clock) {
  return std::make_shared<BlobWorker>(std::move(client), std::move(jobs), std::move(executor), std::move(clock));
}

BlobWorker::BlobWorker(std::shared_ptr<client::SyncClient> client, std::shared_ptr<blobs::BlobJobs> jobs,
                       boost::asio::any_io_executor executor, std::shared_ptr<client::SyncClock> clock)
    : client_(std::move(client)),
      jobs_(std::move(jobs)),
      executor_(std::move(executor)),
      clock_(clock ? std::move(clock) : client::steady_sync_clock()),
      wake_(executor_) {}

void BlobWorker::with_on_downloaded(OnDownloaded callback) {
  std::lock_guard lock(callback_mutex_);
  on_downloaded_ = std::make_shared<OnDownloaded>(std::move(callback));
}

State BlobWorker::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

void BlobWorker::poke() {
  poked_.store(true);
  wake_.notify_one();
}

void BlobWorker::start() {
  own_token_ = client::CancelToken();
  own_run_ended_ = std::make_shared<std::atomic<bool>>(false);
  auto task = [self = shared_from_this(), token = own_token_, ended = own_run_ended_]() -> asio::awaitable<void> {
    auto running = self->run(token);
    co_await std::move(running);
    ended->store(true);
  };
  asio::co_spawn(executor_, std::move(task), asio::detached);
}

void BlobWorker::stop() { own_token_.cancel(); }

qarn_core::Awaitable<void> BlobWorker::stopped() {
  const auto ended = own_run_ended_;
  while (!ended->load()) {
    asio::steady_timer timer(co_await asio::this_coro::executor, kRunEndedLook);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

qarn_core::Awaitable<void> BlobWorker::pause(milliseconds duration, bool wake_on_poke,
                                             const client::CancelToken& token) {
  using namespace qarn_support::race_operators;
  auto sleeping = clock_->sleep(duration);
  auto cancelled = client::until_cancelled(token);
  if (wake_on_poke) {
    auto woken = wake_.wait();
    co_await (std::move(sleeping) || std::move(cancelled) || std::move(woken));
  } else {
    co_await (std::move(sleeping) || std::move(cancelled));
  }
}

qarn_core::Awaitable<void> BlobWorker::run(client::CancelToken token) {
  using namespace qarn_support::race_operators;
  jobs_->watch(token);
  milliseconds back_off = kFirstBackOff;
  while (!token.is_cancelled()) {
    auto rounding = round();
    auto cancelled = client::until_cancelled(token);
    auto raced = co_await (std::move(rounding) || std::move(cancelled));
    if (raced.index() == 1 || token.is_cancelled()) break;
    auto ended = std::move(std::get<0>(raced));
    if (!ended) {
      qarn_log::debug(kWorkerLogTarget, "blob worker: round stopped: {}", ended.error().message());
      const auto waited = back_off;
      back_off = std::min<milliseconds>(back_off * 2, kLongestBackOff);
      auto waiting = pause(waited, false, token);
      co_await std::move(waiting);
      continue;
    }
    back_off = kFirstBackOff;
    if (*ended == RoundEnd::More) continue;
    auto waiting = *ended == RoundEnd::Idle ? pause(kIdleWait, true, token) : pause(kHoldPause, false, token);
    co_await std::move(waiting);
  }
  auto settling = jobs_->settled();
  co_await std::move(settling);
  jobs_->watch(std::nullopt);
}

qarn_core::Awaitable<Result<std::optional<Capabilities>>> BlobWorker::usable_capabilities() {
  auto reading = client_->capabilities();
  auto read = co_await std::move(reading);
  if (!read) co_return std::unexpected(std::move(read).error());
  if (read->blobs) {
    std::lock_guard lock(state_mutex_);
    state_.blobs_off_since.reset();
    co_return std::optional<Capabilities>(std::move(*read));
  }
  const auto now = clock_->now();
  bool recheck = false;
  {
    std::lock_guard lock(state_mutex_);
    if (!state_.blobs_off_since) {
      state_.blobs_off_since = now;
    } else if (now - *state_.blobs_off_since >= kCapabilityRecheck) {
      state_.blobs_off_since = now;
      recheck = true;
    }
  }
  if (!recheck) co_return std::optional<Capabilities>{};
  client_->forget_capabilities();
  auto again = client_->capabilities();
  auto fresh = co_await std::move(again);
  if (!fresh) co_return std::unexpected(std::move(fresh).error());
  if (!fresh->blobs) co_return std::optional<Capabilities>{};
  std::lock_guard lock(state_mutex_);
  state_.blobs_off_since.reset();
  co_return std::optional<Capabilities>(std::move(*fresh));
}

qarn_core::Awaitable<Result<RoundEnd>> BlobWorker::round() {
  const bool poked = poked_.exchange(false);
  const auto& gate = jobs_->gate();
  if (gate && gate->transfers()) {
    if (poked) poked_.store(true);
    co_return RoundEnd::OnHold;
  }

  auto tidy = [db = jobs_->db(), dir = jobs_->data_dir()]() -> blobs::Step<void> {
    auto swept = sweep_removed(*db, dir);
    if (!swept) return std::unexpected(blobs::Stop::sync(std::move(swept).error()));
    auto removed = blobs::remove_stale_parts(*db, dir);
    if (!removed) return std::unexpected(blobs::Stop::database(std::move(removed).error()));
    return {};
  };
  auto tidying = jobs_->tracked<void>(std::move(tidy));
  auto tidied = sync_result_of(co_await std::move(tidying));
  if (!tidied) co_return std::unexpected(std::move(tidied).error());
  if (!jobs_->recordings_on()) co_return RoundEnd::Idle;

  auto asking = usable_capabilities();
  auto capabilities = co_await std::move(asking);
  if (!capabilities) co_return std::unexpected(std::move(capabilities).error());
  if (!*capabilities) co_return RoundEnd::Idle;

  auto choose = [db = jobs_->db()]() { return step_of_sync(read_choice(*db)); };
  auto choosing = jobs_->tracked<RecordingsChoice>(std::move(choose));
  auto choice = sync_result_of(co_await std::move(choosing));
  if (!choice) co_return std::unexpected(std::move(choice).error());
  const bool background =
      choice->mode == RecordingsMode::Auto && gate && gate->background_downloads();

  if (choice->selected) {
    const auto now = clock_->now();
    bool due = false;
    {
      std::lock_guard lock(state_mutex_);
      due = poked || !state_.last_discovery || now - *state_.last_discovery >= kDiscoveryInterval;
      if (due) state_.last_discovery = now;
    }
    if (due) {
      auto discover = [jobs = jobs_, background]() -> blobs::Step<void> {
        auto pruned = blobs::prune_done(*jobs->db(), qarn_core::now_ms() - kKeepDoneMs);
        if (!pruned) return std::unexpected(blobs::Stop::database(std::move(pruned).error()));
        auto uploads = discover_uploads(*jobs);
        if (!uploads) return std::unexpected(blobs::Stop::sync(std::move(uploads).error()));
        if (background) {
          auto downloads = discover_downloads(*jobs);
          if (!downloads) return std::unexpected(blobs::Stop::sync(std::move(downloads).error()));
        }
        return {};
      };
      auto discovering = jobs_->tracked<void>(std::move(discover));
      auto discovered = sync_result_of(co_await std::move(discovering));
      if (!discovered) co_return std::unexpected(std::move(discovered).error());
    }
  }

  blobs::JobFilter filter;
  filter.deletes = true;
  filter.uploads = choice->selected;
  if (!choice->selected || choice->mode == RecordingsMode::Off) {
    filter.downloads = blobs::JobFilter::Downloads::None;
  } else if (choice->mode == RecordingsMode::OnDemand || background) {
    filter.downloads = blobs::JobFilter::Downloads::All;
  } else {
    filter.downloads = blobs::JobFilter::Downloads::Meetings;
    std::lock_guard lock(state_mutex_);
    filter.meetings.assign(state_.requested.begin(), state_.requested.end());
  }
  auto running = run_jobs(**capabilities, std::move(filter));
  co_return co_await std::move(running);
}

qarn_core::Awaitable<Result<RoundEnd>> BlobWorker::run_jobs(Capabilities capabilities, blobs::JobFilter filter) {
  const auto started = clock_->now();
  const auto& gate = jobs_->gate();
  for (;;) {
    if (gate && gate->transfers()) co_return RoundEnd::OnHold;
    if (clock_->now() - started >= kRoundBudget) co_return RoundEnd::More;
    auto picking = jobs_->next_job_in(filter, qarn_core::now_ms());
    auto picked = co_await std::move(picking);
    if (!picked) co_return std::unexpected(SyncError(std::move(picked).error()));
    if (!*picked) co_return RoundEnd::Idle;
    const auto [blob_id, direction_name] = std::move(**picked);
    const auto direction = blobs::direction_of(direction_name).value_or(blobs::Direction::Up);
    auto running = jobs_->run_job(capabilities, blob_id, direction);
    auto ran = co_await std::move(running);
    if (!ran) co_return std::unexpected(std::move(ran).error());
    if (ran->kind == blobs::JobResult::Kind::Held) co_return RoundEnd::OnHold;
    auto noting = after_job(blob_id, direction, *ran);
    co_await std::move(noting);
  }
}

qarn_core::Awaitable<void> BlobWorker::after_job(const std::string& blob_id, blobs::Direction direction,
                                                 const blobs::JobResult& result) {
  if (result.kind != blobs::JobResult::Kind::Done) {
    std::lock_guard lock(state_mutex_);
    state_.current = Problem{blob_id, direction, result.sentence};
    co_return;
  }
  {
    std::lock_guard lock(state_mutex_);
    if (state_.current && state_.current->blob_id == blob_id && state_.current->direction == direction)
      state_.current.reset();
  }
  std::shared_ptr<OnDownloaded> callback;
  {
    std::lock_guard lock(callback_mutex_);
    callback = on_downloaded_;
  }
  if (direction != blobs::Direction::Down || !callback) co_return;
  auto look = [blob_id](qarn_core::Conn& conn) {
    return conn.query_opt_text(
        "SELECT meeting_id FROM sync_blobs WHERE blob_id = ?1 AND direction = 'down' AND state = 'done'", {blob_id});
  };
  auto looking = jobs_->db_step<std::optional<std::string>>(std::move(look));
  auto meeting = co_await std::move(looking);
  if (!meeting) {
    qarn_log::debug(kWorkerLogTarget, "blob worker: finished download not read back: {}",
                    meeting.error().into_sync().message());
    co_return;
  }
  if (*meeting) (*callback)(**meeting);
}

Result<void> BlobWorker::request_download(std::string_view meeting_id) {
  auto chosen = selection::load(*jobs_->db());
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (!chosen->recordings) return std::unexpected(SyncError::config(std::string(kRecordingsNotSynced)));
  auto mode = selection::recordings_mode(*jobs_->db());
  if (!mode) return std::unexpected(std::move(mode).error());
  if (*mode != RecordingsMode::OnDemand && *mode != RecordingsMode::Auto)
    return std::unexpected(SyncError::config(std::string(kDownloadsOff)));
  auto queued = jobs_->queue_download(meeting_id);
  if (!queued) return std::unexpected(SyncError(std::move(queued).error()));
  {
    std::lock_guard lock(state_mutex_);
    state_.requested.insert(std::string(meeting_id));
  }
  poke();
  return {};
}

Result<BlobStatus> BlobWorker::status() {
  auto counted = blobs::counts(*jobs_->db());
  if (!counted) return std::unexpected(SyncError(std::move(counted).error()));
  std::optional<Problem> current;
  {
    std::lock_guard lock(state_mutex_);
    current = state_.current;
  }
  BlobStatus out{*counted, std::nullopt};
  if (!current) return out;
  auto open = jobs_->db()->with_conn([&](qarn_core::Conn& conn) {
    return conn.query_int64(
        "SELECT EXISTS (SELECT 1 FROM sync_blobs WHERE blob_id = ?1 AND direction = ?2 "
        "AND state IN ('queued', 'active', 'failed'))",
        {current->blob_id, blobs::direction_text(current->direction)});
  });
  if (!open) return std::unexpected(SyncError(std::move(open).error()));
  if (*open == 0) {
    std::lock_guard lock(state_mutex_);
    if (state_.current && state_.current->blob_id == current->blob_id &&
        state_.current->direction == current->direction)
      state_.current.reset();
    return out;
  }
  out.problem = current->sentence;
  return out;
}

}  // namespace qarn_sync::blob_worker
