#include "qarn_core/repo/agent_runs.hpp"

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/column.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {
namespace {

// Every read of `agent_runs` selects these columns in this order.
constexpr std::string_view kRunColumns =
    "id, job_id, device, agent_name, engine, started_at, ended_at, status, exit_code, session_id, cost_usd, "
    "log_tail";
// Every read of `agent_actions` selects these columns in this order.
constexpr std::string_view kActionColumns = "id, meeting_id, run_id, kind, description, ref, created_at, created_by";

// The fallible reads come first in both readers: g++ does not destroy the
// members already built when a QARN_TRY returns from inside a braced
// initializer.
Result<AgentRun> read_run(const Row& row) {
  auto id = QARN_TRY(row.strict_text(0));
  return AgentRun{
      .id = std::move(id),
      .job_id = row.opt_text(1),
      .device = row.opt_text(2),
      .agent_name = row.opt_text(3),
      .engine = row.opt_text(4),
      .started_at = row.opt_int64(5),
      .ended_at = row.opt_int64(6),
      .status = row.opt_text(7),
      .exit_code = row.opt_int64(8),
      .session_id = row.opt_text(9),
      .cost_usd = row.opt_real(10),
      .log_tail = row.opt_text(11),
  };
}

Result<AgentAction> read_action(const Row& row) {
  auto id = QARN_TRY(row.strict_text(0));
  auto kind = QARN_TRY(text_enum_column<ActionKindValues>(row, 3));
  return AgentAction{
      .id = std::move(id),
      .meeting_id = row.opt_text(1),
      .run_id = row.opt_text(2),
      .kind = std::move(kind),
      .description = row.opt_text(4),
      .ref = row.opt_text(5),
      .created_at = row.opt_int64(6),
      .created_by = row.opt_text(7),
  };
}

Result<std::optional<AgentRun>> run_in(Conn& conn, std::string_view run_id) {
  return conn.query_opt(fmt::format("SELECT {} FROM agent_runs WHERE id = ?1", kRunColumns), {run_id}, read_run);
}

Error run_not_found(std::string_view run_id) { return Error::not_found(fmt::format("agent run {}", run_id)); }

}  // namespace

Result<AgentRun> AgentRunRepo::start(const NewAgentRun& run) const {
  std::string id = new_id();
  std::int64_t now = now_ms();
  return db_.with_conn([&](Conn& conn) -> Result<AgentRun> {
    QARN_CHECK(conn.execute(
        "INSERT INTO agent_runs (id, job_id, device, agent_name, engine, started_at, status) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {id, run.job_id, run.device, run.agent_name, run.engine, now, kRunRunning}));
    auto stored = QARN_TRY(run_in(conn, id));
    if (!stored) return fail(run_not_found(id));
    return std::move(*stored);
  });
}

Result<void> AgentRunRepo::finish(std::string_view run_id, const RunOutcome& outcome) const {
  std::int64_t now = now_ms();
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    auto changed = QARN_TRY(conn.execute(
        "UPDATE agent_runs SET ended_at = ?2, status = ?3, exit_code = ?4, session_id = ?5, cost_usd = ?6, "
        "log_tail = ?7 WHERE id = ?1",
        {run_id, now, outcome.status, outcome.exit_code, outcome.session_id, outcome.cost_usd,
         outcome.log_tail}));
    if (changed == 0) return fail(run_not_found(run_id));
    return {};
  });
}

Result<std::optional<AgentRun>> AgentRunRepo::get(std::string_view run_id) const {
  return db_.with_conn([&](Conn& conn) { return run_in(conn, run_id); });
}

Result<std::vector<AgentRun>> AgentRunRepo::for_job(std::string_view job_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM agent_runs WHERE job_id = ?1 ORDER BY started_at, rowid", kRunColumns),
        {job_id}, read_run);
  });
}

Result<AgentAction> AgentActionRepo::create(const NewAgentAction& action) const {
  if (!action.kind.is_known()) return fail(Error::invalid("unknown action kind"));
  AgentAction made{
      .id = new_id(),
      .meeting_id = action.meeting_id,
      .run_id = action.run_id,
      .kind = action.kind,
      .description = action.description,
      .ref = action.ref,
      .created_at = now_ms(),
      .created_by = action.created_by,
  };
  return db_.with_conn([&](Conn& conn) -> Result<AgentAction> {
    QARN_CHECK(conn.execute(
        "INSERT INTO agent_actions (id, meeting_id, run_id, kind, description, ref, created_at, created_by) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {made.id, made.meeting_id, made.run_id, made.kind.text(), made.description, made.ref, made.created_at,
         made.created_by}));
    return made;
  });
}

Result<std::vector<AgentAction>> AgentActionRepo::for_meeting(std::string_view meeting_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM agent_actions WHERE meeting_id = ?1 ORDER BY created_at, id", kActionColumns),
        {meeting_id}, read_action);
  });
}

}  // namespace qarn_core::repo
