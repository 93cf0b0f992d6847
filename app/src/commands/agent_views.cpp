// What the hand-off commands show the page: the views of jobs and runs, the
// sentence of a hand-off error and the Restricted-mode refusal.
#include <nlohmann/json.hpp>


#include "corvane/commands/agents.hpp"
#include "qarn_agent/handoff/manual.hpp"
#include "qarn_agent/profile.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::agents {
namespace {

using corvane::dto::or_null;
using nlohmann::ordered_json;

}  // namespace

JobView JobView::of(const qarn_core::repo::HandoffJob& job) {
  return JobView{.job_id = job.id, .state = std::string(job.state.text()), .agent_name = job.agent_name};
}

std::string JobView::to_json() const {
  return dto::dump(ordered_json{{"jobId", job_id}, {"state", state}, {"agentName", or_null(agent_name)}});
}

AgentRunView AgentRunView::of(const qarn_core::repo::AgentRun& run) {
  return AgentRunView{
      .id = run.id,
      .job_id = run.job_id,
      .device = run.device,
      .agent_name = run.agent_name,
      .engine = run.engine,
      .started_at = run.started_at,
      .ended_at = run.ended_at,
      .status = run.status,
      .exit_code = run.exit_code,
      .cost_usd = run.cost_usd,
      .log_tail = run.log_tail,
  };
}

std::string to_json(const std::vector<AgentRunView>& runs) {
  ordered_json out = ordered_json::array();
  for (const auto& run : runs) {
    out.push_back(ordered_json{
        {"id", run.id},
        {"jobId", or_null(run.job_id)},
        {"device", or_null(run.device)},
        {"agentName", or_null(run.agent_name)},
        {"engine", or_null(run.engine)},
        {"startedAt", or_null(run.started_at)},
        {"endedAt", or_null(run.ended_at)},
        {"status", or_null(run.status)},
        {"exitCode", or_null(run.exit_code)},
        {"costUsd", or_null(run.cost_usd)},
        {"logTail", or_null(run.log_tail)},
    });
  }
  return dto::dump(out);
}

std::string agent_error(const qarn_core::Error& error) {
  log_core_error("hand-off", error);
  if (error.is(qarn_core::Error::Kind::NotFound)) return std::string(kHandoffGone);
  if (error.is(qarn_core::Error::Kind::Invalid)) {
    // The refusals worded for the user pass unchanged, compared whole.
    if (error.text() == qarn_agent::handoff::kOnlyFailedRetried ||
        error.text() == qarn_agent::handoff::kNotTranscribedYet)
      return error.text();
    return "That change could not be made.";
  }
  return database_sentence(error);
}

std::optional<AgentCheck> work_pc_refusal(const qarn_core::settings::Settings& settings,
                                          const qarn_core::agent_profile::AgentProfile& profile) {
  if (!settings.work_pc_mode || !qarn_agent::profile::is_cli_engine(profile.engine)) return std::nullopt;
  return AgentCheck{.ok = false, .status = "refused", .message = std::string(kRestrictedMode)};
}

}  // namespace corvane::commands::agents
