// The hand-off executor on a real library with scripted runners, lease,
// clock and GPU probe: which jobs it leaves alone, how a run's end moves the
// job, lease problems, a lapsed claim taken over, the bound on a run, the
// wake-up, and a stop while a real agent program runs.
#include "qarn_agent/handoff/executor.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

#include "agent_program_support.hpp"
#include "file_text.hpp"
#include "handoff_library.hpp"
#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "qarn_agent/brain/builtin/builtin_runner.hpp"
#include "qarn_agent/cli_claude.hpp"
#include "qarn_agent/cli_codex.hpp"
#include "qarn_agent/handoff/manual.hpp"
#include "qarn_agent/loop_api/api_loop_runner.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"

namespace qarn_agent::handoff::executor_test {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace profiles = qarn_core::agent_profile;
using namespace std::chrono_literals;
using qarn_core::repo::HandoffKind;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;
using qarn_core::settings::DeviceClass;
using Kind = JobOutcome::Kind;

constexpr std::int64_t kNow = 1'800'000'000'000;

// A runner whose run ends as told; it may first wait for its cancellation
// or do what an agent would do meanwhile.
class ScriptedRunner final : public AgentRunner {
 public:
  asio::awaitable<RunResult<RunOutcome>> run(profiles::AgentProfile profile, std::string prompt, McpLaunch launch,
                                             CancelToken cancel) override {
    ++runs;
    last_profile = profile.name;
    last_prompt = prompt;
    last_claim = launch.claim.value_or("");
    if (during) during(last_claim);
    if (wait_for_cancel) {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      while (!cancel.is_cancelled()) {
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
      RunOutcome cancelled;
      cancelled.status = RunStatus::Cancelled;
      cancelled.log_tail = "stopped\n";
      co_return cancelled;
    }
    co_return result;
  }

  RunResult<RunOutcome> result = RunOutcome{};
  bool wait_for_cancel = false;
  std::function<void(const std::string& claim)> during;
  std::atomic<int> runs{0};
  std::string last_profile, last_prompt, last_claim;
};

// A lease that answers claims as told and counts every call.
class ScriptedLease final : public qarn_core::JobLease {
 public:
  qarn_core::Awaitable<qarn_core::Result<bool>> claim(std::string, qarn_core::LeaseTime) override {
    ++claims;
    if (claim_error) co_return qarn_core::fail(qarn_core::Error::sync(*claim_error));
    co_return grant;
  }
  qarn_core::Awaitable<qarn_core::Result<bool>> renew(std::string, qarn_core::LeaseTime) override { co_return true; }
  qarn_core::Awaitable<qarn_core::Result<void>> release(std::string) override {
    ++releases;
    co_return qarn_core::Result<void>{};
  }

  bool grant = true;
  std::optional<std::string> claim_error;
  std::atomic<int> claims{0};
  std::atomic<int> releases{0};
};

class ScriptedProbe final : public qarn_core::pipeline::select::GpuProbe {
 public:
  qarn_core::gpu_guard::GpuStatus check() override {
    ++checks;
    return status;
  }
  qarn_core::gpu_guard::GpuStatus status = qarn_core::gpu_guard::Free{};
  std::atomic<int> checks{0};
};

class ExecutorLibrary : public testing::HandoffLibrary {
 protected:
  ExecutorLibrary() {
    add_cli_profile("Claude Code");
    settings_.agents.push_back({.name = "Codex", .engine = profiles::CodexCli{}});
    settings_.agents.push_back(
        {.name = "Orvek", .engine = profiles::Local{"http://127.0.0.1:11434/v1"}, .model = "qwen3"});
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    if (!db) throw std::runtime_error(db.error().debug());
    executor_db_ = std::make_shared<qarn_core::Db>(std::move(*db));
  }

  std::shared_ptr<Executor> executor() {
    auto made = std::make_shared<Executor>(
        executor_db_, dir_.path(),
        [this] {
          ++settings_reads_;
          return settings_;
        },
        McpLaunch{"/opt/orvek/corvane", dir_.path(), std::nullopt});
    made->with_lease(lease_).with_clock(clock_).with_gpu_probe(probe_).with_runner_factory(
        [runner = runner_](const Executor&, const profiles::AgentProfile&, const qarn_core::settings::Settings&,
                           const std::string&, const std::string&) -> SharedRunner { return runner; });
    return made;
  }

  qarn_core::Result<JobOutcome> run_job(Executor& executor, const std::string& job_id) {
    auto job = stored(job_id);
    return agent_program_support::run_to_end(executor.run_job(*job, settings_));
  }

  qarn_core::repo::HandoffJob ready_job(const std::string& agent = "Claude Code") {
    return job(meeting(), HandoffKind::handoff, "ready", std::nullopt, agent);
  }

  std::int64_t runs_of(const std::string& job_id) {
    return count("SELECT count(*) FROM agent_runs WHERE job_id = '" + job_id + "'");
  }

  std::shared_ptr<qarn_core::Db> executor_db_;
  std::shared_ptr<ScriptedRunner> runner_ = std::make_shared<ScriptedRunner>();
  std::shared_ptr<ScriptedLease> lease_ = std::make_shared<ScriptedLease>();
  std::shared_ptr<qarn_core::ManualClock> clock_ = std::make_shared<qarn_core::ManualClock>(kNow);
  std::shared_ptr<ScriptedProbe> probe_ = std::make_shared<ScriptedProbe>();
  std::atomic<int> settings_reads_{0};
  qarn_core::pipeline::testing_support::LogCapture log_;
};

TEST_F(ExecutorLibrary, JobsThatCannotRunNowAreLeftAlone) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string agent;
    Kind kind;
  };
  auto breaker = std::make_shared<qarn_engine_proto::Breaker>(dir_.path() / "incidents");
  const std::vector<Case> cases = {
      {"no profile", [] {}, "Nobody", Kind::NoProfile},
      {"only built-in", [this] { settings_.device_class = DeviceClass::Other; }, "Claude Code", Kind::OnlyBuiltin},
      {"restricted", [this] { settings_.work_pc_mode = true; }, "Codex", Kind::Restricted},
      {"breaker open",
       [&] {
         breaker->record_unasked(qarn_engine_proto::ChildKind::AgentCli,
                                 qarn_engine_proto::Death::from("claude", std::nullopt, 1s));
       },
       " claude code ", Kind::BreakerBlocks},
      {"graphics card busy",
       [this] {
         settings_.device_class = DeviceClass::Brumvel;
         probe_->status = qarn_core::gpu_guard::Busy{qarn_core::gpu_guard::Game{"game.exe"}};
       },
       "orvek", Kind::WaitingForGpu},
  };
  for (const auto& c : cases) {
    settings_.device_class = DeviceClass::Laptop;
    settings_.work_pc_mode = false;
    c.arrange();
    auto executor = this->executor();
    executor->with_breaker(breaker);
    const auto job = ready_job(c.agent);
    EXPECT_EQ(run_job(*executor, job.id), JobOutcome::not_now(c.kind)) << c.name;
    EXPECT_EQ(stored(job.id)->state, HandoffState::ready) << c.name;
    EXPECT_EQ(stored(job.id)->claim_token, std::nullopt) << c.name;
    EXPECT_EQ(runs_of(job.id), 0) << c.name;
  }
  EXPECT_EQ(runner_->runs, 0);
  EXPECT_EQ(lease_->claims, 0) << "nothing got as far as the lease";
  EXPECT_EQ(probe_->checks, 1) << "only the built-in agent on a brumvel asks the card";
}

TEST_F(ExecutorLibrary, ARunsEndMovesTheJob) {
  struct Case {
    RunStatus status;
    HandoffState state;
  };
  for (const auto& c : std::vector<Case>{{RunStatus::Ok, HandoffState::done},
                                         {RunStatus::Cancelled, HandoffState::ready},
                                         {RunStatus::TimedOut, HandoffState::failed},
                                         {RunStatus::Refused, HandoffState::failed},
                                         {RunStatus::Failed, HandoffState::failed}}) {
    RunOutcome outcome;
    outcome.status = c.status;
    outcome.exit_code = 0;
    outcome.session_id = "s-1";
    outcome.cost_usd = 0.25;
    outcome.log_tail = "tail\n";
    runner_->result = outcome;
    const auto job = ready_job();
    auto executor = this->executor();
    const std::string word(status_word(c.status));
    EXPECT_EQ(run_job(*executor, job.id), JobOutcome::ran(word));
    const auto after = stored(job.id);
    EXPECT_EQ(after->state, c.state) << word;
    EXPECT_EQ(after->claim_token, std::nullopt) << word;
    if (c.status == RunStatus::Ok) EXPECT_EQ(after->completed_by, "Claude Code");
    auto runs = qarn_core::repo::AgentRunRepo(db_).for_job(job.id);
    ASSERT_TRUE(runs && runs->size() == 1u) << word;
    const auto& run = runs->front();
    EXPECT_EQ(run.status, word);
    EXPECT_EQ(run.device, "Desk");
    EXPECT_EQ(run.engine, "claude-cli");
    EXPECT_EQ(run.session_id, "s-1");
    EXPECT_EQ(run.cost_usd, 0.25);
    EXPECT_EQ(run.log_tail, "tail\n");
    EXPECT_TRUE(run.ended_at.has_value());
    EXPECT_NE(runner_->last_prompt.find("hand-off job " + job.id), std::string::npos);
    EXPECT_FALSE(runner_->last_claim.empty());
  }
}

TEST_F(ExecutorLibrary, ARunErrorFailsTheJobWithItsSentence) {
  runner_->result = std::unexpected(RunError::set_up("Claude Code was not found."));
  const auto job = ready_job();
  auto executor = this->executor();
  EXPECT_EQ(run_job(*executor, job.id), JobOutcome::ran("failed"));
  EXPECT_EQ(stored(job.id)->state, HandoffState::failed);
  auto runs = qarn_core::repo::AgentRunRepo(db_).for_job(job.id);
  ASSERT_TRUE(runs && runs->size() == 1u);
  EXPECT_EQ(runs->front().log_tail, "Claude Code was not found.");
  EXPECT_EQ(runs->front().exit_code, std::nullopt);
}

TEST_F(ExecutorLibrary, AJobTheAgentFailedOverMcpStaysFailed) {
  const auto job = ready_job();
  runner_->during = [&](const std::string& claim) {
    auto token = qarn_core::repo::ClaimToken::presented(claim);
    auto finished = HandoffRepo(db_).finish_claimed(job.id, HandoffState::failed, "Claude Code", *token, kNow);
    ASSERT_TRUE(finished) << finished.error().debug();
  };
  auto executor = this->executor();
  EXPECT_EQ(run_job(*executor, job.id), JobOutcome::ran("ok"));
  EXPECT_EQ(stored(job.id)->state, HandoffState::failed);
  EXPECT_EQ(count("SELECT count(*) FROM agent_runs WHERE status = 'ok'"), 1);
}

TEST_F(ExecutorLibrary, TheLeaseDecidesBeforeAnyClaim) {
  const auto job = ready_job();
  auto executor = this->executor();
  lease_->grant = false;
  EXPECT_EQ(run_job(*executor, job.id), JobOutcome::not_now(Kind::NotTaken));
  EXPECT_EQ(stored(job.id)->state, HandoffState::ready);
  EXPECT_EQ(stored(job.id)->claim_token, std::nullopt);
  EXPECT_EQ(runs_of(job.id), 0);

  lease_->claim_error = "the relay is down";
  EXPECT_EQ(run_job(*executor, job.id), JobOutcome::not_now(Kind::NotTaken));
  EXPECT_EQ(run_job(*executor, job.id), JobOutcome::not_now(Kind::NotTaken));
  const std::string warning = "job " + job.id + ": the lease could not be asked: sync error: the relay is down";
  EXPECT_EQ(std::ranges::count(log_.lines(), warning), 1);
  // Logged again once a lease step went through in between.
  lease_->claim_error.reset();
  lease_->grant = false;
  (void)run_job(*executor, job.id);
  lease_->claim_error = "the relay is down";
  (void)run_job(*executor, job.id);
  EXPECT_EQ(std::ranges::count(log_.lines(), warning), 2);
  EXPECT_EQ(runner_->runs, 0);
}

TEST_F(ExecutorLibrary, ALapsedClaimIsTakenOverAndItsRunExpires) {
  const auto job = ready_job();
  const qarn_core::repo::ClaimToken old;
  ASSERT_TRUE(HandoffRepo(db_).claim(job.id, "Claude Code", old, kNow - 3'000'000, kNow - 900'000));
  auto crashed = qarn_core::repo::AgentRunRepo(db_).start({.job_id = job.id, .device = "Desk"});
  ASSERT_TRUE(crashed);

  auto executor = this->executor();
  auto ticked = agent_program_support::run_to_end(executor->tick());
  ASSERT_TRUE(ticked) << ticked.error().debug();
  ASSERT_EQ(ticked->tried.size(), 1u);
  EXPECT_EQ(ticked->tried[0], (std::pair<std::string, JobOutcome>(job.id, JobOutcome::ran("ok"))));
  auto earlier = qarn_core::repo::AgentRunRepo(db_).get(crashed->id);
  EXPECT_EQ((*earlier)->status, "expired");
  EXPECT_EQ((*earlier)->log_tail, std::string(kClaimRanOut));
  EXPECT_EQ(runs_of(job.id), 2);
  EXPECT_EQ(stored(job.id)->state, HandoffState::done);
}

TEST_F(ExecutorLibrary, ARunPastTheBoundIsStoppedAsTimedOut) {
  runner_->wait_for_cancel = true;
  const auto job = ready_job();
  auto executor = this->executor();
  executor->with_limits(kRunLimit, 100ms);
  EXPECT_EQ(run_job(*executor, job.id), JobOutcome::ran("timed_out"));
  EXPECT_EQ(stored(job.id)->state, HandoffState::failed);
  auto runs = qarn_core::repo::AgentRunRepo(db_).for_job(job.id);
  EXPECT_EQ(runs->front().log_tail, "stopped\n" + std::string(kRunOverran));
}

// The loop on a thread of its own, until the test stops it.
class RunningLoop {
 public:
  RunningLoop(std::shared_ptr<Executor> executor, std::chrono::milliseconds interval)
      : executor_(std::move(executor)), thread_([this, interval] {
          asio::co_spawn(io_, executor_->run(interval), [this](std::exception_ptr) { ended_ = true; });
          io_.run();
        }) {}
  ~RunningLoop() { stop(); }
  // True when the loop ended within `limit`.
  bool stop(std::chrono::milliseconds limit = 5s) {
    executor_->stop();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    if (ended_ && thread_.joinable()) thread_.join();
    return ended_;
  }

 private:
  std::shared_ptr<Executor> executor_;
  asio::io_context io_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST_F(ExecutorLibrary, PokesDuringATickGiveOneMoreTick) {
  const auto job = ready_job();
  std::atomic<bool> release{false};
  std::shared_ptr<Executor> executor = this->executor();
  runner_->during = [&](const std::string&) {
    for (int i = 0; i < 5; ++i) executor->poke();
    while (!release) std::this_thread::sleep_for(5ms);
  };
  RunningLoop loop(executor, 1h);
  ASSERT_TRUE(eventually([&] { return runner_->runs == 1; }));
  release = true;
  // Three reads in the first tick (the tick, the job, its runner), one in
  // the extra tick, which finds nothing to run.
  ASSERT_TRUE(eventually([&] { return settings_reads_ == 4; })) << settings_reads_;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(settings_reads_, 4);
  EXPECT_EQ(stored(job.id)->state, HandoffState::done);
  EXPECT_TRUE(loop.stop());
}

TEST_F(ExecutorLibrary, StoppingDuringARunKillsTheAgentProgramsGroup) {
  settings_.agents[0].workdir = dir_.path();
  settings_.agents[0].cli_path = agent_program_support::write_script(
      dir_, "claude", "cut -d' ' -f5 /proc/$$/stat > \"$0.pgid\"\nsleep 60 &\nwait");
  const auto first = ready_job();
  const auto second = ready_job();
  std::shared_ptr<Executor> executor = this->executor();
  executor->with_runner_factory(nullptr);  // the real Claude Code runner
  RunningLoop loop(executor, 1h);
  const fs::path pgid_file = dir_.path() / "claude.pgid";
  ASSERT_TRUE(eventually([&] { return !qarn_test::file_text(pgid_file).empty(); }));
  const pid_t group = std::stoi(qarn_test::file_text(pgid_file));

  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.stop(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(eventually([&] { return ::kill(-group, 0) != 0; })) << "the program's group still lives";
  EXPECT_EQ(stored(first.id)->state, HandoffState::ready);
  EXPECT_EQ(stored(second.id)->state, HandoffState::ready) << "the next job is not started";
  EXPECT_EQ(count("SELECT count(*) FROM agent_runs WHERE status = 'cancelled'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM agent_runs"), 1);
}

TEST_F(ExecutorLibrary, EachEngineGetsItsRunner) {
  auto executor = this->executor();
  executor->with_runner_factory(nullptr);
  const auto runner = [&](std::size_t profile) {
    return executor->runner_for(settings_.agents[profile], settings_, "claim", "meeting");
  };
  EXPECT_NE(std::dynamic_pointer_cast<cli_claude::ClaudeCliRunner>(runner(0)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<cli_codex::CodexCliRunner>(runner(1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<brain::builtin::BuiltinRunner>(runner(2)), nullptr);

  settings_.agents.push_back({.name = "Writer", .engine = profiles::Api{}});
  EXPECT_NE(std::dynamic_pointer_cast<loop_api::ApiLoopRunner>(runner(3)), nullptr);
}

TEST(HandoffExecutorDevice, ClassAndLabelFollowTheSettings) {
  struct Case {
    DeviceClass device_class;
    std::string name;
    std::string executor;
    std::string label;
    bool builtin_only;
  };
  for (const auto& c : std::vector<Case>{{DeviceClass::Brumvel, "  ", "brumvel", "brumvel", false},
                                         {DeviceClass::Laptop, "", "laptop", "laptop", false},
                                         {DeviceClass::Other, "\t", "laptop", "this device", true},
                                         {DeviceClass::Other, " Kitchen PC ", "laptop", "Kitchen PC", true}}) {
    qarn_core::settings::Settings settings;
    settings.device_class = c.device_class;
    settings.device_name = c.name;
    EXPECT_EQ(Executor::class_for(settings).text(), c.executor);
    EXPECT_EQ(Executor::device(settings), c.label);
    EXPECT_EQ(Executor::builtin_only(settings), c.builtin_only);
  }
}

}  // namespace qarn_agent::handoff::executor_test
