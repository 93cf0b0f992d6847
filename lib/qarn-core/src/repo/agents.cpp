#include "qarn_core/repo/agents.hpp"

#include <fmt/core.h>

#include "handoff_rows.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/column.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {
namespace detail {

Result<HandoffJob> read_job(const Row& row) {
  // The fallible reads come first: g++ does not destroy the members already
  // built when a QARN_TRY returns from inside a braced initializer.
  auto id = QARN_TRY(row.strict_text(0));
  auto kind = QARN_TRY(text_enum_column<HandoffKindValues>(row, 2));
  auto executor = QARN_TRY(text_enum_column<ExecutorValues>(row, 4));
  auto state = QARN_TRY(text_enum_column<HandoffStateValues>(row, 5));
  HandoffJob job{
      .id = std::move(id),
      .meeting_id = row.opt_text(1),
      .kind = std::move(kind),
      .agent_name = row.opt_text(3),
      .executor = std::move(executor),
      .state = std::move(state),
      .ready_at = row.opt_int64(6),
      .payload = row.opt_text(7),
      .created_at = row.opt_int64(8),
      .updated_at = row.opt_int64(9),
      .completed_by = row.opt_text(10),
      .lease_holder = row.opt_text(11),
      .lease_until = row.opt_int64(12),
      .claim_token = std::nullopt,
  };
  if (auto token = row.opt_text(13)) job.claim_token = ClaimToken::stored(std::move(*token));
  return job;
}

Result<std::optional<HandoffJob>> job_in(Conn& conn, std::string_view id) {
  return conn.query_opt(fmt::format("SELECT {} FROM handoff_jobs WHERE id = ?1", kJobColumns), {id}, read_job);
}

Error job_not_found(std::string_view id) { return Error::not_found(fmt::format("handoff job {}", id)); }

Error cannot_move(const HandoffState& from, const HandoffState& to) {
  return Error::invalid(fmt::format("a hand-off job cannot move from `{}` to `{}`", from.text(), to.text()));
}

}  // namespace detail

namespace {

using detail::kJobColumns;
using detail::read_job;

// Which states each target may be reached from. Waiting has none: a job is
// born waiting and never goes back.
std::vector<HandoffState> allowed_sources(HandoffState::Value target) {
  switch (target) {
    case HandoffState::ready: return {HandoffState::waiting, HandoffState::claimed, HandoffState::failed};
    case HandoffState::claimed: return {HandoffState::ready};
    case HandoffState::done:
    case HandoffState::failed: return {HandoffState::claimed};
    case HandoffState::cancelled: return {HandoffState::waiting, HandoffState::ready};
    case HandoffState::waiting: return {};
  }
  return {};
}

// Ready time ascending with jobs that have none last, then creation, then id.
constexpr std::string_view kReadyOrder = "ready_at IS NULL, ready_at, created_at, id";

Error unknown_executor() { return Error::invalid("unknown hand-off executor"); }

}  // namespace

ClaimToken::ClaimToken() : text_(new_id()) {}

std::optional<ClaimToken> ClaimToken::presented(std::string_view text) {
  auto trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return ClaimToken(std::string(trimmed));
}

ClaimToken ClaimToken::stored(std::string text) { return ClaimToken(std::move(text)); }

Result<CreatedJob> HandoffRepo::create_once(const NewHandoffJob& job, std::string_view dedup_key) const {
  if (!job.kind.is_known()) return fail(Error::invalid("unknown hand-off kind"));
  if (!job.executor.is_known()) return fail(unknown_executor());
  std::string id = new_id();
  std::int64_t now = now_ms();
  return db_.with_conn([&](Conn& conn) -> Result<CreatedJob> {
    // The partial unique index on dedup_key turns a second filing of the same
    // key into a no-op; the caller then gets the job that holds the key.
    auto inserted = QARN_TRY(conn.execute(
        "INSERT INTO handoff_jobs (id, meeting_id, kind, agent_name, executor, state, ready_at, payload, "
        "created_at, updated_at, dedup_key) VALUES (?1, ?2, ?3, ?4, ?5, 'waiting', NULL, ?6, ?7, ?7, ?8) "
        "ON CONFLICT DO NOTHING",
        {id, job.meeting_id, job.kind.text(), job.agent_name, job.executor.text(), job.payload, now,
         dedup_key}));
    bool created = inserted == 1;
    auto found = created ? QARN_TRY(detail::job_in(conn, id))
                         : QARN_TRY(conn.query_opt(
                               fmt::format("SELECT {} FROM handoff_jobs WHERE dedup_key = ?1", kJobColumns),
                               {dedup_key}, read_job));
    if (!found) return fail(Error::not_found(fmt::format("handoff job for {}", dedup_key)));
    return CreatedJob{std::move(*found), created};
  });
}

Result<std::optional<HandoffJob>> HandoffRepo::get(std::string_view id) const {
  return db_.with_conn([&](Conn& conn) { return detail::job_in(conn, id); });
}

Result<std::vector<HandoffJob>> HandoffRepo::for_meeting(std::string_view meeting_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM handoff_jobs WHERE meeting_id = ?1 ORDER BY created_at, id", kJobColumns),
        {meeting_id}, read_job);
  });
}

Result<std::vector<HandoffJob>> HandoffRepo::list(const std::optional<HandoffState>& state,
                                                  const std::optional<std::string>& agent_name) const {
  if (state && !state->is_known()) return fail(Error::invalid("unknown hand-off state"));
  std::optional<std::string_view> state_text;
  if (state) state_text = state->text();
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM handoff_jobs WHERE (?1 IS NULL OR state = ?1) "
                    "AND (?2 IS NULL OR agent_name = ?2 COLLATE NOCASE) ORDER BY {}",
                    kJobColumns, kReadyOrder),
        {state_text, agent_name}, read_job);
  });
}

Result<std::vector<HandoffJob>> HandoffRepo::claimable_for(const Executor& executor, std::int64_t now) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM handoff_jobs WHERE executor = ?1 AND (state = 'ready' OR "
                    "(state = 'claimed' AND (lease_until IS NULL OR lease_until <= ?2))) ORDER BY {}",
                    kJobColumns, kReadyOrder),
        {executor.text(), now}, read_job);
  });
}

Result<void> HandoffRepo::transition(std::string_view id, const HandoffState& target,
                                     std::optional<std::int64_t> ready_at) const {
  auto sources = target.known() ? allowed_sources(*target.known()) : std::vector<HandoffState>{};
  if (sources.empty())
    return fail(Error::invalid(fmt::format("a hand-off job cannot move to `{}`", target.text())));
  std::int64_t now = now_ms();

  std::string placeholders;
  for (std::size_t i = 0; i < sources.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
  // The allowed sources are part of the condition, so a change another
  // connection made since the caller read the job is never overwritten: the
  // update finds no row and the caller hears why below.
  std::string sql = fmt::format(
      "UPDATE handoff_jobs SET state = ?2, updated_at = ?3, "
      "dedup_key = CASE WHEN ?2 = 'cancelled' THEN NULL ELSE dedup_key END, "
      "claim_token = CASE WHEN ?2 = 'claimed' THEN claim_token ELSE NULL END, "
      "ready_at = CASE WHEN ?2 = 'ready' THEN COALESCE(?4, ready_at, ?3) ELSE ready_at END "
      "WHERE id = ?1 AND state IN ({})",
      placeholders);

  return db_.with_conn([&](Conn& conn) -> Result<void> {
    auto stmt = QARN_TRY(conn.prepare(sql));
    int index = 1;
    for (const Value& fixed : {Value(id), Value(target.text()), Value(now), Value(ready_at)})
      QARN_CHECK(stmt.bind_at(index++, fixed));
    for (const auto& source : sources) QARN_CHECK(stmt.bind_at(index++, source.text()));
    QARN_CHECK(stmt.step());
    if (conn.changes() == 1) return {};
    auto job = QARN_TRY(detail::job_in(conn, id));
    if (!job) return fail(detail::job_not_found(id));
    return fail(detail::cannot_move(job->state, target));
  });
}

Result<void> HandoffRepo::mark_ready(std::string_view id, std::int64_t ready_at) const {
  return transition(id, HandoffState::ready, ready_at);
}

Result<void> HandoffRepo::set_state(std::string_view id, const HandoffState& target) const {
  return transition(id, target, std::nullopt);
}

Result<bool> HandoffRepo::reroute(std::string_view id, const std::optional<std::string>& agent_name,
                                  const Executor& executor) const {
  if (!executor.is_known()) return fail(unknown_executor());
  std::int64_t now = now_ms();
  return db_.with_conn([&](Conn& conn) -> Result<bool> {
    auto changed = QARN_TRY(conn.execute(
        "UPDATE handoff_jobs SET agent_name = ?2, executor = ?3, updated_at = ?4 "
        "WHERE id = ?1 AND state = 'waiting'",
        {id, agent_name, executor.text(), now}));
    return changed > 0;
  });
}

Result<std::vector<DueHandoff>> HandoffRepo::due() const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        "SELECT d.meeting_id, d.finished_at FROM handoff_due d JOIN meetings m ON m.id = d.meeting_id "
        "WHERE m.status = 'ready' ORDER BY d.finished_at, d.meeting_id",
        {}, [](const Row& row) { return DueHandoff{row.text(0), row.int64(1)}; });
  });
}

Result<void> HandoffRepo::clear_due(std::string_view meeting_id) const {
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    QARN_CHECK(conn.execute("DELETE FROM handoff_due WHERE meeting_id = ?1", {meeting_id}));
    return {};
  });
}

}  // namespace qarn_core::repo
