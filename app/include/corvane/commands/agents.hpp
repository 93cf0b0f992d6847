// The desktop program's side of agent hand-offs: the commands that send a
// meeting now, retry a failed hand-off, show a meeting's receipt and list
// its agent runs; the entry points through which the pipeline's finish and
// a speaker's naming reach the hand-off filing; the wake-up of the executor;
// the one translation of hand-off errors into the user's sentences; and the
// Restricted-mode refusal of the agent check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_agent/handoff/check.hpp"
#include "qarn_agent/handoff/receipt.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::commands::agents {

inline constexpr std::string_view kTarget = "corvane::commands::agents";
inline constexpr std::string_view kHandoffGone = "That meeting or hand-off no longer exists.";
inline constexpr std::string_view kRestrictedMode =
    "Restricted mode is on, so the app does not start agent programs. Your agent can pick this up through the "
    "meeting tools.";

// The page's view of a job: "jobId", "state", "agentName".
struct JobView {
  std::string job_id;
  std::string state;
  std::optional<std::string> agent_name;

  static JobView of(const qarn_core::repo::HandoffJob& job);
  std::string to_json() const;
};

// The page's view of a run; the agent's session id is never shown.
struct AgentRunView {
  std::string id;
  std::optional<std::string> job_id;
  std::optional<std::string> device;
  std::optional<std::string> agent_name;
  std::optional<std::string> engine;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> status;
  std::optional<std::int64_t> exit_code;
  std::optional<double> cost_usd;
  std::optional<std::string> log_tail;

  static AgentRunView of(const qarn_core::repo::AgentRun& run);
};

std::string to_json(const std::vector<AgentRunView>& runs);

// The outcome of checking an agent: "ok", "status", "message".
using AgentCheck = qarn_agent::handoff::AgentCheck;

// Logs the error ("hand-off: <kind word>") and gives the page's sentence.
std::string agent_error(const qarn_core::Error& error);

// The refusal of checking an agent program in Restricted mode; none when the
// check may go on (API and local profiles are checked even then).
std::optional<AgentCheck> work_pc_refusal(const qarn_core::settings::Settings& settings,
                                          const qarn_core::agent_profile::AgentProfile& profile);

// Wakes the hand-off executor when one runs; otherwise does nothing.
void poke(App& app);

// The pipeline finished the meeting: files its hand-off on the blocking pool
// and wakes the executor. Returns at once; failures are only logged, and the
// executor's next tick files again from the due list.
void meeting_ready(App& app, std::string_view meeting_id);

// Registers the hand-off side of a naming (`IdentityChanges`), which files
// the correction jobs on the blocking pool.
void register_naming_hand_offs(App& app);

// The blocking bodies of the commands; ids are checked here.
Answered<std::optional<JobView>> send_meeting(const qarn_core::Db& db, const qarn_core::settings::Settings& settings,
                                              std::string_view meeting_id, std::int64_t now);
Answered<JobView> retry_job(const qarn_core::Db& db, std::string_view job_id, std::int64_t now);
Answered<std::optional<qarn_agent::handoff::Receipt>> receipt_of(const qarn_core::Db& db,
                                                                 std::string_view meeting_id);
Answered<std::vector<AgentRunView>> runs_of(const qarn_core::Db& db, std::string_view meeting_id);

// "send_now", "retry_handoff", "get_receipt", "list_agent_runs",
// "test_agent", "agent_model_options" and the agent profile commands
// ("get_agent_profiles", "set_agent_profile").
std::vector<Command> commands();
// "test_agent".
std::vector<Command> check_commands();

}  // namespace corvane::commands::agents
