// Running one claimable job: whether this device may run it now, the lease
// and the database claim, the agent run and its record, the job's next state
// and the lease given back. Every database step runs through `db`.
#include <limits>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "qarn_agent/brain/builtin/gpu_guard.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_agent/handoff/executor.hpp"
#include "qarn_agent/handoff/filing.hpp"
#include "qarn_agent/handoff/manual.hpp"
#include "qarn_agent/handoff/route.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_agent/prompt.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::handoff {
namespace {

namespace asio = boost::asio;
namespace gpu_guard = qarn_core::gpu_guard;
using qarn_core::agent_profile::AgentProfile;
using qarn_core::repo::HandoffJob;
using qarn_core::repo::HandoffRepo;
using qarn_core::repo::HandoffState;
using OutcomeKind = JobOutcome::Kind;

constexpr std::string_view kGpuLog = "qarn_agent::brain::runner";

// The first profile whose trimmed name equals the job's, ASCII case ignored.
std::optional<AgentProfile> job_profile(const qarn_core::settings::Settings& settings,
                                        const std::optional<std::string>& agent_name) {
  if (!agent_name) return std::nullopt;
  const std::string_view wanted = qarn_support::trim(*agent_name);
  for (const auto& profile : settings.agents)
    if (qarn_support::iequals_ascii(qarn_support::trim(profile.name), wanted)) return profile;
  return std::nullopt;
}

std::int64_t claim_end(std::int64_t now) {
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  return now > kLatest - kClaimMs ? kLatest : now + kClaimMs;
}

// True when the built-in agent must leave the graphics card alone for now.
asio::awaitable<bool> gpu_says_wait(std::shared_ptr<qarn_core::pipeline::select::GpuProbe> probe) {
  auto check = [probe] { return probe->check(); };
  auto status = co_await qarn_support::blocking(std::move(check));
  if (!status) {
    qarn_log::warn(kGpuLog, "the GPU check stopped, so the summary waits: {}", status.error().what);
    co_return true;
  }
  const auto* busy = std::get_if<gpu_guard::Busy>(&*status);
  if (!busy || std::holds_alternative<gpu_guard::NoGpu>(busy->reason)) co_return false;
  qarn_log::debug(kGpuLog, "the built-in brain waits for the GPU: {}", gpu_guard::debug_text(*status));
  co_return true;
}

qarn_core::repo::RunOutcome stored_outcome(RunResult<RunOutcome> ran) {
  if (ran) return to_stored(std::move(*ran));
  return qarn_core::repo::RunOutcome{.status = std::string(status_word(RunStatus::Failed)),
                                     .log_tail = ran.error().message()};
}

}  // namespace

asio::awaitable<void> Executor::release(std::string job_id, HandoffState state) {
  const bool ended = state == HandoffState::done || state == HandoffState::failed || state == HandoffState::cancelled;
  if (ended) {
    auto publish = lease_->publish(job_id);
    auto published = co_await std::move(publish);
    if (!published) {
      qarn_log::warn(kTarget, "job {}: the lease was not given back: {}", job_id, published.error().message());
      co_return;
    }
    if (!*published) {
      qarn_log::warn(kTarget,
                     "job {}: the other devices have not heard it is {} yet, so its lease is kept until it lapses",
                     job_id, state.text());
      co_return;
    }
  }
  auto give_back = lease_->release(job_id);
  auto released = co_await std::move(give_back);
  if (!released)
    qarn_log::warn(kTarget, "job {}: the lease was not given back: {}", job_id, released.error().message());
}

asio::awaitable<RunResult<RunOutcome>> Executor::run_bounded(SharedRunner runner, AgentProfile profile,
                                                             std::string prompt, McpLaunch launch) {
  const CancelToken cancel = stop_token_.child();
  auto overran = std::make_shared<std::atomic<bool>>(false);
  asio::steady_timer bound(co_await asio::this_coro::executor, run_bound_);
  bound.async_wait([cancel, overran](boost::system::error_code ec) {
    if (ec) return;
    overran->store(true);
    cancel.cancel();
  });
  auto call = runner->run(std::move(profile), std::move(prompt), std::move(launch), cancel);
  auto ran = co_await std::move(call);
  bound.cancel();
  // Cancelled by the bound rather than by a stop: the run took too long.
  if (overran->load() && !stopping() && (!ran || ran->status == RunStatus::Cancelled)) {
    RunOutcome late;
    late.status = RunStatus::TimedOut;
    late.log_tail = ran ? ran->log_tail + std::string(kRunOverran) : std::string(kRunOverran);
    co_return late;
  }
  co_return ran;
}

asio::awaitable<qarn_core::Result<JobOutcome>> Executor::run_job(HandoffJob job,
                                                                 qarn_core::settings::Settings settings) {
  // Steps up to the lease only decide whether to try; nothing is written.
  const std::optional<AgentProfile> found = job_profile(settings, job.agent_name);
  if (!found) co_return JobOutcome::not_now(OutcomeKind::NoProfile);
  const AgentProfile& profile = *found;
  const bool builtin = brain::source::is_builtin(profile);
  if (!builtin && builtin_only(settings)) co_return JobOutcome::not_now(OutcomeKind::OnlyBuiltin);
  const bool program = profile::is_cli_engine(profile.engine);
  if (program && settings.work_pc_mode) co_return JobOutcome::not_now(OutcomeKind::Restricted);
  if (program && breaker_ && breaker_->is_open(qarn_engine_proto::ChildKind::AgentCli))
    co_return JobOutcome::not_now(OutcomeKind::BreakerBlocks);

  const std::string meeting_id = job.meeting_id.value_or("");
  auto look_up = [meeting_id](const qarn_core::Db& db) { return qarn_core::repo::MeetingRepo(db).get(meeting_id); };
  auto looked_up = co_await db(std::move(look_up));
  if (!looked_up) co_return qarn_core::fail(std::move(looked_up).error());
  if (!*looked_up) co_return JobOutcome::not_now(OutcomeKind::NotTaken);
  const qarn_core::repo::Meeting meeting = std::move(**looked_up);

  if (builtin && brain::builtin::gpu_guard_applies(profile, settings)) {
    auto wait = gpu_says_wait(gpu_probe_);
    if (co_await std::move(wait)) co_return JobOutcome::not_now(OutcomeKind::WaitingForGpu);
  }

  // The cross-device lease first, then the claim in the library.
  auto ask = lease_->claim(job.id, kLeaseLength);
  auto granted = co_await std::move(ask);
  if (!granted) {
    const std::string problem = granted.error().message();
    if (note_lease_problem(problem))
      qarn_log::warn(kTarget, "job {}: the lease could not be asked: {}", job.id, problem);
    co_return JobOutcome::not_now(OutcomeKind::NotTaken);
  }
  if (!*granted) {
    note_lease_problem(std::nullopt);
    co_return JobOutcome::not_now(OutcomeKind::NotTaken);
  }
  auto catch_up = lease_->catch_up();
  auto caught_up = co_await std::move(catch_up);
  if (!caught_up) {
    const std::string problem = caught_up.error().message();
    if (note_lease_problem(problem))
      qarn_log::warn(kTarget, "job {}: could not catch up with the other devices, so it waits: {}", job.id, problem);
    auto give_back = release(job.id, job.state);
    co_await std::move(give_back);
    co_return JobOutcome::not_now(OutcomeKind::NotTaken);
  }
  note_lease_problem(std::nullopt);

  const std::int64_t now = clock_->now_ms();
  const qarn_core::repo::ClaimToken token;
  auto take = [id = job.id, holder = profile.name, token, now](const qarn_core::Db& db) {
    return HandoffRepo(db).claim(id, holder, token, now, claim_end(now));
  };
  auto taken = co_await db(std::move(take));
  if (!taken) co_return qarn_core::fail(std::move(taken).error());
  if (taken->outcome == qarn_core::repo::Claim::HeldByOther) co_return JobOutcome::not_now(OutcomeKind::NotTaken);
  if (taken->outcome == qarn_core::repo::Claim::NotClaimable) {
    auto give_back = release(job.id, taken->job.state);
    co_await std::move(give_back);
    co_return JobOutcome::not_now(OutcomeKind::NotTaken);
  }
  const HandoffJob claimed = std::move(taken->job);
  // A lapsed claim was taken over: the run it belonged to ended unfinished.
  if (taken->previous_holder) {
    auto expire = [id = job.id](const qarn_core::Db& db) { return expire_running(db, id); };
    auto expired = co_await db(std::move(expire));
    if (!expired) co_return qarn_core::fail(std::move(expired).error());
  }

  const std::string engine(qarn_core::agent_profile::label(profile.engine));
  auto open_run = [id = job.id, device = device(settings), agent = profile.name, engine](const qarn_core::Db& db) {
    return qarn_core::repo::AgentRunRepo(db).start(
        {.job_id = id, .device = device, .agent_name = agent, .engine = engine});
  };
  auto opened = co_await db(std::move(open_run));
  if (!opened) co_return qarn_core::fail(std::move(opened).error());
  const std::string run_id = opened->id;
  qarn_log::info(kTarget, "job {}: running {} ({})", job.id, profile.name, engine);

  std::string prompt = prompt::handoff(prompt::MeetingMeta::from(meeting), claimed, kAppName);
  const SharedRunner runner = runner_for(profile, settings_(), token.text(), meeting_id);
  auto agent_run = run_bounded(runner, profile, std::move(prompt), launch_.with_claim(token.text()));
  const qarn_core::repo::RunOutcome outcome = stored_outcome(co_await std::move(agent_run));

  auto close_run = [run_id, outcome](const qarn_core::Db& db) {
    return qarn_core::repo::AgentRunRepo(db).finish(run_id, outcome);
  };
  auto closed = co_await db(std::move(close_run));
  if (!closed) co_return qarn_core::fail(std::move(closed).error());

  auto settle = [id = job.id, holder = profile.name, token, status = outcome.status,
                 clock = clock_](const qarn_core::Db& db) -> qarn_core::Result<HandoffState> {
    const HandoffJob now_stored = QARN_TRY(reload(db, id));
    // The agent finished the job itself over MCP, or someone else holds it.
    if (now_stored.claim_token != token || now_stored.state != HandoffState::claimed) return now_stored.state;
    const HandoffRepo jobs(db);
    if (status == status_word(RunStatus::Cancelled)) {
      QARN_CHECK(jobs.set_state(id, HandoffState::ready));
    } else {
      const HandoffState end = status == status_word(RunStatus::Ok) ? HandoffState::done : HandoffState::failed;
      QARN_CHECK(jobs.finish_claimed(id, end, holder, token, clock->now_ms()));
    }
    return QARN_TRY(reload(db, id)).state;
  };
  auto settled = co_await db(std::move(settle));
  if (!settled) co_return qarn_core::fail(std::move(settled).error());

  auto give_back = release(job.id, *settled);
  co_await std::move(give_back);
  qarn_log::info(kTarget, "job {}: run ended {}", job.id, outcome.status);
  co_return JobOutcome::ran(outcome.status);
}

}  // namespace qarn_agent::handoff
