// What agents did for one meeting: the receipt (the meeting's latest
// hand-off job with the actions agents recorded, counted by kind) and the
// history of the runs that worked on it. Read-only; a repository error ends
// the read and nothing partial is returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agents.hpp"

namespace qarn_agent::handoff {

struct ReceiptCounts {
  std::uint32_t todo = 0;
  std::uint32_t calendar_hold = 0;
  std::uint32_t link = 0;
  std::uint32_t brain_note = 0;
  std::uint32_t other = 0;
  friend bool operator==(const ReceiptCounts&, const ReceiptCounts&) = default;
};

struct ReceiptAction {
  std::string id;
  std::string kind;  // the stored word, an unknown one as stored
  std::optional<std::string> description;
  std::optional<std::string> reference;
  std::optional<std::int64_t> created_at;
  std::optional<std::string> created_by;
};

struct Receipt {
  std::string job_id;
  std::string kind;
  std::string state;
  std::optional<std::string> agent_name;
  std::optional<std::int64_t> at;  // the job's last change
  // The job is the finished row an import wrote: the meeting came in from
  // files and was never handed to an agent.
  bool imported = false;
  ReceiptCounts counts;
  std::vector<ReceiptAction> actions;
};

// The receipt of the meeting's last job, with every action of the meeting;
// none when the meeting has no job.
qarn_core::Result<std::optional<Receipt>> receipt(const qarn_core::Db& db, std::string_view meeting_id);

// The runs of all the meeting's jobs, earliest start first, runs without a
// start before all others; equal starts keep job order.
qarn_core::Result<std::vector<qarn_core::repo::AgentRun>> runs_for_meeting(const qarn_core::Db& db,
                                                                           std::string_view meeting_id);

// The front end's JSON object: "jobId", "kind", "state", "agentName", "at",
// "counts" and "actions", in this order.
std::string to_json(const Receipt& receipt);

}  // namespace qarn_agent::handoff
