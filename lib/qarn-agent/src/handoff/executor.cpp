// The executor object, its small operations, the tick and the loop. Running
// one job is in run_job.cpp.
#include "qarn_agent/handoff/executor.hpp"

#include <atomic>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qarn_agent/handoff/corrections.hpp"
#include "qarn_agent/handoff/filing.hpp"
#include "qarn_agent/handoff/route.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::handoff {
namespace {

namespace asio = boost::asio;
using WakeSignal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
using qarn_core::settings::DeviceClass;
using qarn_core::settings::Settings;

}  // namespace

struct Executor::Wake {
  std::mutex mutex;
  bool permit = false;
  std::function<void()> waiter;

  void signal() {
    std::function<void()> wake;
    {
      const std::lock_guard lock(mutex);
      if (!waiter) {
        permit = true;
        return;
      }
      wake = waiter;
    }
    wake();
  }
  void attach(std::function<void()> loop_waiter) {
    bool kept = false;
    {
      const std::lock_guard lock(mutex);
      waiter = loop_waiter;
      kept = std::exchange(permit, false);
    }
    if (kept) loop_waiter();
  }
  void detach() {
    const std::lock_guard lock(mutex);
    waiter = nullptr;
  }
};

Executor::Executor(std::shared_ptr<qarn_core::Db> database, std::filesystem::path data_dir, SettingsSource settings,
                   McpLaunch launch)
    : database_(std::move(database)),
      data_dir_(std::move(data_dir)),
      settings_(std::move(settings)),
      launch_(std::move(launch)),
      lease_(std::make_shared<qarn_core::LocalLease>()),
      clock_(std::make_shared<qarn_core::SystemWallClock>()),
      gpu_probe_(std::make_shared<qarn_core::pipeline::select::SystemGpuProbe>()),
      wake_(std::make_shared<Wake>()) {}

Executor& Executor::with_lease(std::shared_ptr<qarn_core::JobLease> lease) {
  lease_ = std::move(lease);
  return *this;
}

Executor& Executor::with_breaker(std::shared_ptr<qarn_engine_proto::Breaker> breaker) {
  breaker_ = std::move(breaker);
  return *this;
}

Executor& Executor::with_clock(std::shared_ptr<const qarn_core::WallClock> clock) {
  clock_ = std::move(clock);
  return *this;
}

Executor& Executor::with_gpu_probe(std::shared_ptr<qarn_core::pipeline::select::GpuProbe> probe) {
  gpu_probe_ = std::move(probe);
  return *this;
}

Executor& Executor::with_runner_factory(RunnerFactory factory) {
  runner_factory_ = std::move(factory);
  return *this;
}

Executor& Executor::with_limits(std::chrono::milliseconds run_limit, std::chrono::milliseconds run_bound) {
  run_limit_ = run_limit;
  run_bound_ = run_bound;
  return *this;
}

qarn_core::repo::Executor Executor::class_for(const Settings& settings) { return own_executor(settings.device_class); }

bool Executor::builtin_only(const Settings& settings) { return settings.device_class == DeviceClass::Other; }

std::string Executor::device(const Settings& settings) {
  const std::string_view name = qarn_support::trim(settings.device_name);
  if (!name.empty()) return std::string(name);
  switch (settings.device_class) {
    case DeviceClass::Brumvel: return "brumvel";
    case DeviceClass::Laptop: return "laptop";
    case DeviceClass::Other: break;
  }
  return "this device";
}

bool Executor::note_lease_problem(std::optional<std::string> problem) {
  const std::lock_guard lock(lease_problem_mutex_);
  if (!problem) {
    lease_problem_.reset();
    return false;
  }
  const bool changed = lease_problem_ != problem;
  lease_problem_ = std::move(problem);
  return changed;
}

void Executor::poke() { wake_->signal(); }

void Executor::stop() { stop_token_.cancel(); }

qarn_core::Error Executor::stopped_task(const std::string& what) {
  return qarn_core::Error::io_message("a hand-off database task stopped: " + what);
}

asio::awaitable<qarn_core::Result<TickReport>> Executor::tick() {
  TickReport report;
  const Settings settings = settings_();
  const std::int64_t now = clock_->now_ms();

  auto correct = [now](const qarn_core::Db& db) { return on_new_identity_changes(db, now); };
  auto corrected = co_await db(std::move(correct));
  if (!corrected) co_return qarn_core::fail(std::move(corrected).error());
  for (const auto& job : *corrected) report.corrections.push_back(job.id);

  auto file_due = [settings](const qarn_core::Db& db) { return make_due_handoffs_for(db, settings); };
  auto made = co_await db(std::move(file_due));
  if (!made) co_return qarn_core::fail(std::move(made).error());
  report.due_made = std::move(made->job_ids);

  auto promote = [settings, now](const qarn_core::Db& db) { return promote_ready(db, settings, now); };
  auto promoted = co_await db(std::move(promote));
  if (!promoted) co_return qarn_core::fail(std::move(promoted).error());
  report.promoted = std::move(*promoted);

  const qarn_core::repo::Executor mine = class_for(settings);
  auto list = [mine, now](const qarn_core::Db& db) {
    return qarn_core::repo::HandoffRepo(db).claimable_for(mine, now);
  };
  auto listed = co_await db(std::move(list));
  if (!listed) co_return qarn_core::fail(std::move(listed).error());
  const std::vector<qarn_core::repo::HandoffJob> jobs = std::move(*listed);

  for (const auto& job : jobs) {
    if (stopping()) break;
    auto one = run_job(job, settings_());
    auto outcome = co_await std::move(one);
    if (!outcome) co_return qarn_core::fail(std::move(outcome).error());
    report.tried.emplace_back(job.id, std::move(*outcome));
  }
  co_return report;
}

asio::awaitable<void> Executor::run(std::chrono::milliseconds interval) {
  const auto executor = co_await asio::this_coro::executor;
  // Shared with the wakers, which may outlive the loop.
  auto signal = std::make_shared<WakeSignal>(executor, 1);
  const auto wake = [signal] { signal->try_send(boost::system::error_code{}); };
  stop_token_.on_cancel(wake);
  wake_->attach(wake);
  // A timer that was outrun by a poke must not wake a later wait.
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  asio::steady_timer timer(executor);

  while (!stopping()) {
    auto pass = tick();
    auto ticked = co_await std::move(pass);
    if (!ticked) qarn_log::warn(kTarget, "hand-off tick failed: {}", ticked.error().message());
    if (stopping()) break;
    const std::uint64_t armed = ++*generation;
    timer.expires_after(interval);
    timer.async_wait([signal, generation, armed](boost::system::error_code ec) {
      if (!ec && generation->load() == armed) signal->try_send(boost::system::error_code{});
    });
    (void)co_await signal->async_receive(asio::as_tuple(asio::use_awaitable));
    ++*generation;
    timer.cancel();
  }
  wake_->detach();
}

}  // namespace qarn_agent::handoff
