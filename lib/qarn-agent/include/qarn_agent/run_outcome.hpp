// How one run of an agent ended, as every runner (the built-in brief writer,
// the API loop, the Claude Code and Codex programs) reports it, and its
// conversion into the form the library stores with the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/repo/agent_runs.hpp"

namespace qarn_agent {

enum class RunStatus {
  Ok,         // the agent finished its work
  Failed,     // the agent or its program failed
  TimedOut,   // the runner's time limit ran out
  Cancelled,  // the run's cancellation token was cancelled
  Refused,    // the runner declined to start the agent; the log tail says why
};

// "ok", "failed", "timed_out", "cancelled", "refused": the stored word.
std::string_view status_word(RunStatus status);

struct RunOutcome {
  // The program's exit code when it exited by itself.
  std::optional<std::int32_t> exit_code;
  // The cost in US dollars the agent reported.
  std::optional<double> cost_usd;
  // The last output of the run, or the reason for the status.
  std::string log_tail;
  // The agent's session or thread id.
  std::optional<std::string> session_id;
  RunStatus status = RunStatus::Ok;
};

// The stored form: the status as its word, every other field unchanged.
qarn_core::repo::RunOutcome to_stored(RunOutcome outcome);

}  // namespace qarn_agent
