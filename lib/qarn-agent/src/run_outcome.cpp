#include "qarn_agent/run_outcome.hpp"

namespace qarn_agent {

std::string_view status_word(RunStatus status) {
  switch (status) {
    case RunStatus::Ok: return "ok";
    case RunStatus::Failed: return "failed";
    case RunStatus::TimedOut: return "timed_out";
    case RunStatus::Cancelled: return "cancelled";
    case RunStatus::Refused: return "refused";
  }
  return "failed";
}

qarn_core::repo::RunOutcome to_stored(RunOutcome outcome) {
  return {
      .status = std::string(status_word(outcome.status)),
      .exit_code = outcome.exit_code,
      .session_id = std::move(outcome.session_id),
      .cost_usd = outcome.cost_usd,
      .log_tail = std::move(outcome.log_tail),
  };
}

}  // namespace qarn_agent
