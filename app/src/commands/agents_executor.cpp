// Starting, waking and stopping the hand-off executor of the desktop
// program.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <mutex>

#include "corvane/commands/agents.hpp"
#include "corvane/commands/executor_handle.hpp"
#include "corvane/commands/sync_switch_lease.hpp"
#include "corvane/shell/app.hpp"
#include "corvane/shell/loop_end.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/cli_path.hpp"
#include "qarn_agent/handoff/executor.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::agents {
namespace {

namespace handoff = qarn_agent::handoff;

// Keeps the executor alive for as long as its loop runs.
boost::asio::awaitable<void> keep_running(std::shared_ptr<handoff::Executor> executor,
                                          std::chrono::milliseconds interval) {
  co_await executor->run(interval);
}

class RunningExecutor final : public ExecutorHandle {
 public:
  explicit RunningExecutor(std::shared_ptr<handoff::Executor> executor) : executor_(std::move(executor)) {}

  void begin(std::chrono::milliseconds interval) {
    auto loop_end = std::make_shared<LoopEnd>();
    loop_end_ = loop_end;
    // A loop that ends with a fault is passed over: the stop only waits.
    boost::asio::co_spawn(boost::asio::make_strand(runtime::context()), keep_running(executor_, interval),
                          [loop_end](std::exception_ptr) { loop_end->end(); });
  }

  void poke() override { executor_->poke(); }

  void stop(std::chrono::milliseconds limit) override {
    executor_->stop();
    std::shared_ptr<LoopEnd> loop_end;
    {
      const std::lock_guard lock(mutex_);
      loop_end = std::exchange(loop_end_, nullptr);
    }
    if (loop_end && !loop_end->wait(limit)) qarn_log::warn(kTarget, "quit: the hand-off executor did not stop in time");
  }

 private:
  std::shared_ptr<handoff::Executor> executor_;
  std::mutex mutex_;
  std::shared_ptr<LoopEnd> loop_end_;
};

}  // namespace

std::shared_ptr<ExecutorHandle> ExecutorHandle::run(std::shared_ptr<handoff::Executor> executor,
                                                    std::chrono::milliseconds interval) {
  auto handle = std::make_shared<RunningExecutor>(std::move(executor));
  handle->begin(interval);
  return handle;
}

qarn_support::Result<std::shared_ptr<ExecutorHandle>, std::string> ExecutorHandle::start(
    std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir, std::shared_ptr<state::SharedSettings> settings,
    std::shared_ptr<qarn_engine_proto::Breaker> breaker, std::shared_ptr<qarn_core::JobLease> lease) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("The app could not find its own program file: " + error.message() + ".");
  if (auto home = qarn_agent::install::default_home(); home && qarn_log::enabled(qarn_log::Level::Info, kTarget))
    qarn_log::info(kTarget, "{}", qarn_agent::cli_path::resolution_line(*home));

  // A copy of the settings in force, taken under their lock.
  auto read_settings = [settings] {
    const std::lock_guard lock(settings->mutex);
    return settings->value;
  };
  auto executor = std::make_shared<handoff::Executor>(std::move(db), data_dir, std::move(read_settings),
                                                      qarn_agent::McpLaunch{program, data_dir, std::nullopt});
  executor->with_breaker(std::move(breaker)).with_lease(std::move(lease));
  return run(std::move(executor), handoff::kTickInterval);
}

void start_executor(App& app, const state::AppState& shared) {
  auto db = qarn_core::Db::open(shared.db_path);
  if (!db) {
    qarn_log::error(kTarget, "cannot start the hand-off executor: {}", db.error().message());
    return;
  }
  auto own = std::make_shared<qarn_core::Db>(std::move(*db));
  // The lease the back-end start made for sync; sync switches what it
  // forwards to, so the executor keeps this one for the whole run.
  std::shared_ptr<qarn_core::JobLease> lease = app.states().get<sync::SwitchLease>();
  if (!lease) lease = std::make_shared<sync::SwitchLease>();
  auto started = ExecutorHandle::start(own, shared.data_dir, shared.settings_cell, shared.breaker, std::move(lease));
  if (!started) {
    qarn_log::error(kTarget, "cannot start the hand-off executor: {}", started.error());
    return;
  }
  app.states().manage<ExecutorHandle>(std::move(*started));
}

void stop_executor(App& app) {
  if (auto executor = app.states().get<ExecutorHandle>()) executor->stop(kExecutorQuitWait);
}

}  // namespace corvane::commands::agents
