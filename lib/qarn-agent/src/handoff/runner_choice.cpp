// Which agent runner carries a job out: the Claude Code or Codex program,
// the built-in brief writer, or the API loop, each bounded as the executor
// needs it.
#include "qarn_agent/brain/builtin/builtin_runner.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_agent/cli_claude.hpp"
#include "qarn_agent/cli_codex.hpp"
#include "qarn_agent/handoff/executor.hpp"
#include "qarn_agent/loop_api/api_loop_runner.hpp"
#include "qarn_mcp/store/store.hpp"

namespace qarn_agent::handoff {

SharedRunner Executor::runner_for(const qarn_core::agent_profile::AgentProfile& profile,
                                  const qarn_core::settings::Settings& settings, const std::string& claim,
                                  const std::string& meeting_id) const {
  if (runner_factory_) return runner_factory_(*this, profile, settings, claim, meeting_id);
  const bool restricted = settings.work_pc_mode;
  if (std::holds_alternative<qarn_core::agent_profile::ClaudeCli>(profile.engine))
    return std::make_shared<cli_claude::ClaudeCliRunner>(
        cli_claude::ClaudeCliRunner(run_limit_, restricted).with_breaker(breaker_));
  if (std::holds_alternative<qarn_core::agent_profile::CodexCli>(profile.engine))
    return std::make_shared<cli_codex::CodexCliRunner>(
        cli_codex::CodexCliRunner(run_limit_, restricted).with_breaker(breaker_));

  // The in-process agent store presents the job's claim as an agent process
  // would, under this device's label.
  auto store = std::make_shared<qarn_mcp::store::CoreStore>(qarn_mcp::store::CoreStore(database_, data_dir_)
                                                                .with_lease(lease_)
                                                                .with_clock(clock_)
                                                                .with_device_name(device(settings))
                                                                .with_claim(claim));
  if (brain::source::is_builtin(profile)) {
    auto runner = std::make_shared<brain::builtin::BuiltinRunner>(database_, data_dir_, std::move(store), meeting_id,
                                                                  settings);
    runner->with_gpu_probe(gpu_probe_).with_time_limit(run_limit_);
    return runner;
  }
  auto runner = std::make_shared<loop_api::ApiLoopRunner>(data_dir_, std::move(store));
  runner->with_time_limit(run_limit_).with_max_turns(loop_api::kLoopMaxTurns);
  return runner;
}

}  // namespace qarn_agent::handoff
