// Starting and stopping what the sync handle runs: the saved configuration
// at launch, a new one saved by a command, a stop for a change of method and
// the stop at quit. Every wait for a loop task is bounded.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "corvane/shell/runtime.hpp"
#include "corvane/sync/sync_blob_wiring.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_settings.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/lease.hpp"

namespace corvane::commands::sync {
namespace {

namespace asio = boost::asio;
using qarn_sync::client::CancelToken;
using qarn_sync::blob_worker::BlobWorker;
using qarn_sync::client::SyncClient;

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

// The recordings worker's task; an abnormal end is only logged, so that the
// sync loop beside it runs on.
asio::awaitable<void> blob_worker_task(std::shared_ptr<BlobWorker> worker, CancelToken stop) {
  try {
    auto running = worker->run(std::move(stop));
    co_await std::move(running);
  } catch (const std::exception& e) {
    qarn_log::warn(kSyncTarget, "sync: the recording transfers ended badly: {}", e.what());
  }
}

// The loop task: the recordings worker and the sync loop run side by side,
// and the task ends only when both have ended.
asio::awaitable<void> sync_loop_task(LoopRunner loop, std::shared_ptr<SyncClient> client,
                                     std::shared_ptr<BlobWorker> worker, CancelToken stop) {
  using namespace qarn_support::race_operators;
  auto transfers = blob_worker_task(std::move(worker), stop);
  auto running = loop(std::move(client), std::move(stop));
  co_await (std::move(transfers) && std::move(running));
}

}  // namespace

bool await_ended(const LoopTask& task, std::chrono::milliseconds limit) { return task->wait(limit); }

void SyncHandle::start_saved() {
  auto change = change_lock();
  start_saved_locked();
}

void SyncHandle::start_saved_locked() {
  auto saved = qarn_sync::SyncConfig::load(data_dir_, *db_);
  if (!saved) {
    auto sentence = sync_error(saved.error());
    lease_->set_unavailable();
    auto [lock, state] = inner();
    state->problem = std::move(sentence);
    return;
  }
  if (!*saved) {
    lease_->set(nullptr);
    auto waiting = qarn_sync::cloud::waiting_device(*db_);
    if (waiting && *waiting) start_wait(kLaunchPollSeconds, std::nullopt, false);
    return;
  }
  const auto& config = **saved;
  if (config.method == qarn_sync::SyncMethod::cloud) {
    complete_saved();
  } else if (auto ended = qarn_sync::cloud::end_connect(*db_); !ended) {
    qarn_log::warn(kSyncTarget, "sync: an old hosted connect was not ended ({})", sync_category(ended.error()));
  }
  if (auto started = start_locked(config); !started) {
    qarn_log::warn(kSyncTarget, "sync: not started ({})", started.error());
    auto [lock, state] = inner();
    state->problem = started.error();
  }
}

Said SyncHandle::start_locked(const qarn_sync::SyncConfig& config) {
  if (auto stopped = stop_for_change(); !stopped) return stopped;
  auto failed = [this](const qarn_sync::SyncError& error) -> Said {
    auto sentence = sync_error(error);
    clear_running(sentence);
    return std::unexpected(std::move(sentence));
  };
  auto transport = open_(config);
  if (!transport) return failed(transport.error());
  auto made = SyncClient::create(config, db_, *transport, asio::make_strand(runtime::context()));
  if (!made) return failed(made.error());
  std::shared_ptr<qarn_sync::settings_sync::SettingsSink> sink;
  {
    const std::lock_guard lock(sink_mutex_);
    sink = sink_;
  }
  auto client = sync_settings::wire(std::move(*made), data_dir_, std::move(sink));
  std::shared_ptr<qarn_core::JobLease> relay_lease = std::make_shared<qarn_sync::lease::RelayLease>(client);
  // The options stay fixed for this run: a change of Restricted mode changes
  // the rate at the next start.
  const BlobWiring wiring = blob_wiring();
  auto jobs = qarn_sync::blobs::BlobJobs::make(config, db_, *transport, data_dir_, wiring.gate, (*wiring.options)());
  auto worker = BlobWorker::make(client, jobs, asio::make_strand(runtime::context()));
  if (wiring.on_downloaded)
    worker->with_on_downloaded([told = wiring.on_downloaded](const std::string& meeting_id) { (*told)(meeting_id); });

  CancelToken stop;
  auto task = std::make_shared<LoopEnd>();
  asio::co_spawn(runtime::context(), sync_loop_task(loop_, client, worker, stop),
                 [task](std::exception_ptr) { task->end(); });
  {
    auto [lock, state] = inner();
    lease_->set(relay_lease);
    state->problem.reset();
    state->running =
        Running{config, std::move(relay_lease), std::move(*transport), std::move(client), std::move(jobs),
                std::move(worker), stop, task};
  }
  qarn_log::info(kSyncTarget, "sync: started");
  return {};
}

Said SyncHandle::save_and_start(qarn_sync::SyncConfig config) {
  auto change = change_lock();
  return save_and_start_locked(std::move(config));
}

Said SyncHandle::save_and_start_locked(qarn_sync::SyncConfig config) {
  std::optional<qarn_sync::SyncConfig> previous;
  {
    auto [lock, state] = inner();
    if (state->running) previous = state->running->config;
  }
  if (auto stopped = stop_for_change(); !stopped) return stopped;
  auto saved = config.save(data_dir_, *db_);
  if (!saved) {
    auto sentence = sync_error(saved.error());
    if (previous) {
      if (auto restarted = start_locked(*previous); !restarted)
        qarn_log::warn(kSyncTarget, "sync: the previous settings did not start again ({})", restarted.error());
    }
    return std::unexpected(std::move(sentence));
  }
  if (config.method != qarn_sync::SyncMethod::cloud) {
    end_wait();
    {
      auto [lock, state] = inner();
      ++state->change_counter;
    }
    if (auto ended = qarn_sync::cloud::end_connect(*db_); !ended)
      qarn_log::warn(kSyncTarget, "sync: a hosted connect was not ended ({})", sync_category(ended.error()));
  }
  return start_locked(config);
}

bool SyncHandle::stop_running_loop(std::chrono::milliseconds limit) {
  std::vector<LoopTask> tasks;
  {
    auto [lock, state] = inner();
    tasks = std::exchange(state->stopping, {});
    if (state->running) {
      state->running->stop.cancel();
      if (auto task = std::exchange(state->running->task, nullptr)) tasks.push_back(std::move(task));
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<LoopTask> left;
  for (auto& task : tasks)
    if (!await_ended(task, left_until(deadline))) left.push_back(std::move(task));
  if (left.empty()) return true;
  auto [lock, state] = inner();
  state->stopping.insert(state->stopping.end(), std::make_move_iterator(left.begin()),
                         std::make_move_iterator(left.end()));
  return false;
}

Said SyncHandle::stop_for_change() {
  if (stop_running_loop(kChangeStopLimit)) return {};
  qarn_log::warn(kSyncTarget, "sync: the previous loop did not stop in time; not restarting");
  clear_running(std::string(kCouldNotRestart));
  return std::unexpected(std::string(kCouldNotRestart));
}

void SyncHandle::stop(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A set-up may hold the change lock across long requests: the loop is
  // told to stop at once, and the lock is waited for only within the limit.
  {
    auto [lock, state] = inner();
    if (state->running) state->running->stop.cancel();
  }
  std::unique_lock change(change_mutex_, std::defer_lock);
  (void)change.try_lock_until(deadline);
  end_wait();
  if (!stop_running_loop(left_until(deadline))) qarn_log::warn(kSyncTarget, "quit: sync did not stop in time");
  auto [lock, state] = inner();
  state->running.reset();
}

}  // namespace corvane::commands::sync
