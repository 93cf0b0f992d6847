// Agent runs and actions: the record of each attempt of an agent at a
// hand-off job, and the receipts of what agents did for a meeting. The
// hand-off executor and the MCP tools start and finish runs and record
// actions; the brain commands and receipts read them back.
//
// The tables have no foreign keys (rows may arrive from another device before
// the job or meeting they name) and sync through their change-recording
// triggers, so nothing here calls sync.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_support/enum_table.hpp"

namespace qarn_core::repo {

// One row of `agent_runs`.
struct AgentRun {
  std::string id;
  std::optional<std::string> job_id;
  // The device the run happened on, as the caller names it.
  std::optional<std::string> device;
  std::optional<std::string> agent_name;
  // How the agent ran, as the caller labels it.
  std::optional<std::string> engine;
  std::optional<std::int64_t> started_at;
  // Absent while the run goes on.
  std::optional<std::int64_t> ended_at;
  // "running" until finished, then the outcome's status text.
  std::optional<std::string> status;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> session_id;
  std::optional<double> cost_usd;
  std::optional<std::string> log_tail;
};

struct NewAgentRun {
  std::string job_id;
  std::string device;
  std::optional<std::string> agent_name;
  std::optional<std::string> engine;
};

// The status of a run from `start` until it is finished.
inline constexpr std::string_view kRunRunning = "running";

// How a run ended, as stored. The status is free text (the column has no
// CHECK): "ok", "failed", "timed_out", "cancelled" or "refused" from a
// runner's outcome, which the agent library converts into this form, or
// "expired" when a running run's claim ran out.
struct RunOutcome {
  std::string status;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> session_id;
  std::optional<double> cost_usd;
  std::optional<std::string> log_tail;
};

struct ActionKindValues {
  enum Value { todo, calendar_hold, brain_note, link, message, other };
  static constexpr qarn_support::EnumTable<Value, 6> kTable{"ActionKind",
                                                            {{todo, "todo"},
                                                             {calendar_hold, "calendar_hold"},
                                                             {brain_note, "brain_note"},
                                                             {link, "link"},
                                                             {message, "message"},
                                                             {other, "other"}}};
};
using ActionKind = qarn_support::TextEnum<ActionKindValues>;

// One row of `agent_actions`: a receipt of one thing an agent did.
struct AgentAction {
  std::string id;
  std::optional<std::string> meeting_id;
  std::optional<std::string> run_id;
  ActionKind kind;
  // What was done, in the agent's words.
  std::optional<std::string> description;
  // Where the result is in the other system (an id, an address, a note path).
  std::optional<std::string> ref;
  std::optional<std::int64_t> created_at;
  std::optional<std::string> created_by;
};

struct NewAgentAction {
  std::optional<std::string> meeting_id;
  std::optional<std::string> run_id;
  ActionKind kind;
  std::optional<std::string> description;
  std::optional<std::string> ref;
  std::optional<std::string> created_by;
};

class AgentRunRepo {
 public:
  explicit AgentRunRepo(const Db& db) : db_(db) {}

  // Records a run as "running" from now.
  Result<AgentRun> start(const NewAgentRun& run) const;
  // Stamps the end and the outcome. Finishing again overwrites both: the
  // current status is not looked at.
  Result<void> finish(std::string_view run_id, const RunOutcome& outcome) const;
  Result<std::optional<AgentRun>> get(std::string_view run_id) const;
  // Oldest start first; runs that started together in the order recorded.
  Result<std::vector<AgentRun>> for_job(std::string_view job_id) const;

 private:
  const Db& db_;
};

class AgentActionRepo {
 public:
  explicit AgentActionRepo(const Db& db) : db_(db) {}

  Result<AgentAction> create(const NewAgentAction& action) const;
  // Oldest first, ties by id.
  Result<std::vector<AgentAction>> for_meeting(std::string_view meeting_id) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
