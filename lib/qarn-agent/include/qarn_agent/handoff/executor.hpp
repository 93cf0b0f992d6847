// The hand-off executor: the background worker of the desktop program that
// carries hand-off jobs out on this device. Every 15 seconds, or at once when
// poked, one tick files what is due (corrections, first passes, waiting jobs
// that became ready) and then runs the jobs this device may take, one after
// the other: each is claimed through the cross-device job lease and the
// library, given to the agent runner of its assistant profile, and recorded
// as an agent run. The `corvane mcp` process has no executor; what an agent
// does over MCP reaches it only through the database.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/runner.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_engine_proto/breaker.hpp"
#include "qarn_support/blocking.hpp"

namespace qarn_core::pipeline::select {
class GpuProbe;
}

namespace qarn_agent::handoff {

// The cross-device lease a run asks for, and the database claim's length:
// the same 35 minutes.
inline constexpr std::chrono::seconds kLeaseLength{2100};
inline constexpr std::int64_t kClaimMs = 2'100'000;
// What the runners are built with; a run normally ends well inside its claim.
inline constexpr std::chrono::seconds kRunLimit{1800};
// The executor's own bound on a run, whatever the runner does with its limit
// (the built-in writer's waits before and after its AI phase are not bounded
// by it): past this the run is cancelled and recorded as timed out, still
// inside the claim, since the executor never renews a lease.
inline constexpr std::chrono::seconds kRunBound{1920};
inline constexpr std::chrono::seconds kTickInterval{15};
inline constexpr std::string_view kAppName = "Orvek";

// Why a run was stopped by the executor's bound.
inline constexpr std::string_view kRunOverran =
    "The run went past its time limit, so the app stopped it before its claim ran out.";

// A fresh copy of the device settings.
using SettingsSource = std::function<qarn_core::settings::Settings()>;

// How one job of a tick ended without an error.
struct JobOutcome {
  enum class Kind { Ran, NoProfile, OnlyBuiltin, Restricted, BreakerBlocks, NotTaken, WaitingForGpu };
  Kind kind = Kind::NotTaken;
  // Ran only: the stored status word.
  std::string status;

  static JobOutcome ran(std::string_view status) { return {Kind::Ran, std::string(status)}; }
  static JobOutcome not_now(Kind kind) { return {kind, {}}; }
  friend bool operator==(const JobOutcome&, const JobOutcome&) = default;
};

// What one tick did, by job id.
struct TickReport {
  std::vector<std::string> corrections;
  std::vector<std::string> due_made;
  std::vector<std::string> promoted;
  std::vector<std::pair<std::string, JobOutcome>> tried;
};

class Executor;

// Builds the agent runner of one job (profile, settings copy, the job's new
// claim token, its meeting id or empty text).
using RunnerFactory = std::function<SharedRunner(const Executor& executor,
                                                 const qarn_core::agent_profile::AgentProfile& profile,
                                                 const qarn_core::settings::Settings& settings,
                                                 const std::string& claim, const std::string& meeting_id)>;

class Executor {
 public:
  // Defaults: the local lease, the system clock and GPU probe, no breaker,
  // the runners of `runner_for`, the limits above.
  Executor(std::shared_ptr<qarn_core::Db> database, std::filesystem::path data_dir, SettingsSource settings,
           McpLaunch launch);

  Executor& with_lease(std::shared_ptr<qarn_core::JobLease> lease);
  Executor& with_breaker(std::shared_ptr<qarn_engine_proto::Breaker> breaker);
  Executor& with_clock(std::shared_ptr<const qarn_core::WallClock> clock);
  Executor& with_gpu_probe(std::shared_ptr<qarn_core::pipeline::select::GpuProbe> probe);
  Executor& with_runner_factory(RunnerFactory factory);
  // The runners' limit and the executor's own bound on a run.
  Executor& with_limits(std::chrono::milliseconds run_limit, std::chrono::milliseconds run_bound);

  static qarn_core::repo::Executor class_for(const qarn_core::settings::Settings& settings);
  static bool builtin_only(const qarn_core::settings::Settings& settings);
  static std::string device(const qarn_core::settings::Settings& settings);

  // The runner this executor gives a job of `profile`.
  SharedRunner runner_for(const qarn_core::agent_profile::AgentProfile& profile,
                          const qarn_core::settings::Settings& settings, const std::string& claim,
                          const std::string& meeting_id) const;

  // Remembers the last lease problem logged; true when `problem` is new and
  // so should be logged. None forgets it and answers false.
  bool note_lease_problem(std::optional<std::string> problem);

  // Wakes the loop: a poke while the loop is busy is kept (once) for its
  // next wait.
  void poke();
  void stop();
  bool stopping() const { return stop_token_.is_cancelled(); }

  boost::asio::awaitable<qarn_core::Result<TickReport>> tick();
  // Ticks at once, then after each `interval` or poke, until stopped.
  boost::asio::awaitable<void> run(std::chrono::milliseconds interval);
  boost::asio::awaitable<qarn_core::Result<JobOutcome>> run_job(qarn_core::repo::HandoffJob job,
                                                                qarn_core::settings::Settings settings);
  // Gives the job's lease back as far as its state allows; only logs.
  boost::asio::awaitable<void> release(std::string job_id, qarn_core::repo::HandoffState state);

  // Runs `work(db)` on the blocking pool with the executor's connection. A
  // task that stopped without a result is the error "a hand-off database
  // task stopped: {}". Name the work before awaiting.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&, const qarn_core::Db&>> db(F work) const {
    using R = std::invoke_result_t<F&, const qarn_core::Db&>;
    auto bound = [database = database_, work = std::move(work)]() mutable -> R { return work(*database); };
    auto ran = co_await qarn_support::blocking(std::move(bound));
    if (!ran) co_return R(std::unexpected(stopped_task(ran.error().what)));
    co_return std::move(*ran);
  }

  const std::shared_ptr<qarn_core::Db>& database() const { return database_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const McpLaunch& launch() const { return launch_; }
  const std::shared_ptr<qarn_core::JobLease>& lease() const { return lease_; }
  const std::shared_ptr<const qarn_core::WallClock>& clock() const { return clock_; }
  const std::shared_ptr<qarn_engine_proto::Breaker>& breaker() const { return breaker_; }
  const std::shared_ptr<qarn_core::pipeline::select::GpuProbe>& gpu_probe() const { return gpu_probe_; }
  std::chrono::milliseconds run_limit() const { return run_limit_; }

 private:
  static qarn_core::Error stopped_task(const std::string& what);
  // The loop's wake-up: the one stored permit, and the loop's waiter while
  // it waits.
  struct Wake;

  // Runs the job's agent within the executor's bound.
  boost::asio::awaitable<RunResult<RunOutcome>> run_bounded(SharedRunner runner,
                                                            qarn_core::agent_profile::AgentProfile profile,
                                                            std::string prompt, McpLaunch launch);

  std::shared_ptr<qarn_core::Db> database_;
  std::filesystem::path data_dir_;
  SettingsSource settings_;
  McpLaunch launch_;
  std::shared_ptr<qarn_core::JobLease> lease_;
  std::shared_ptr<const qarn_core::WallClock> clock_;
  std::shared_ptr<qarn_core::pipeline::select::GpuProbe> gpu_probe_;
  std::shared_ptr<qarn_engine_proto::Breaker> breaker_;
  RunnerFactory runner_factory_;
  std::chrono::milliseconds run_limit_ = kRunLimit;
  std::chrono::milliseconds run_bound_ = kRunBound;
  CancelToken stop_token_;
  std::shared_ptr<Wake> wake_;
  std::mutex lease_problem_mutex_;
  std::optional<std::string> lease_problem_;
};

}  // namespace qarn_agent::handoff
