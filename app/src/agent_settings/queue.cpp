// The setting-request queue: reads, conditional state changes, expiry and the
// pending count. Every operation runs its SQL under the handle's lock and
// turns a library error into the database sentence through `db_err`.
#include "corvane/agent_settings/queue.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "qarn_log/log.hpp"

namespace corvane::agent_settings {
namespace {

constexpr std::string_view kRowColumns =
    "id, created_at, agent, key, target, value, old_value, state, expires_at, decided_at, note, class, action_id";

Row row_of(const qarn_core::Row& r) {
  return {r.text(0),       r.int64(1),      r.text(2),   r.text(3),      r.opt_text(4),
          r.text(5),       r.opt_text(6),   r.text(7),   r.int64(8),     r.opt_int64(9),
          r.opt_text(10), r.text(11),      r.opt_text(12)};
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

void emit_quietly(App& app, std::string_view event, const nlohmann::json& payload) {
  if (auto sent = app.emit(event, payload.dump()); !sent) qarn_log::debug(kTarget, "emit {}: {}", event, sent.error());
}

}  // namespace

std::string db_err(const qarn_core::Error& error) {
  commands::log_core_error("setting requests", error);
  return commands::database_sentence(error);
}

Answered<std::vector<Row>> read_rows(const qarn_core::Db& db, RowsBy by, std::string_view value) {
  const std::string_view where = by == RowsBy::State ? "state = ?1" : "id = ?1";
  auto rows = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM setting_requests WHERE {} ORDER BY created_at, id", kRowColumns, where),
        {value}, row_of);
  });
  if (!rows) return std::unexpected(db_err(rows.error()));
  return std::move(*rows);
}

Answered<bool> transition(const qarn_core::Db& db, std::string_view id, std::string_view from, std::string_view to,
                          std::optional<std::int64_t> decided_at, std::optional<std::string_view> note) {
  auto changed = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.execute(
        "UPDATE setting_requests SET state = ?3, decided_at = ?4, note = ?5 WHERE id = ?1 AND state = ?2",
        {id, from, to, decided_at, owned(note)});
  });
  if (!changed) return std::unexpected(db_err(changed.error()));
  if (*changed == 0) return false;
  refresh_receipt(db, id);
  return true;
}

Answered<void> finish(const qarn_core::Db& db, std::string_view id, std::string_view state, std::int64_t decided_at,
                      std::optional<std::string_view> note) {
  auto changed = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.execute("UPDATE setting_requests SET state = ?2, decided_at = ?3, note = ?4 WHERE id = ?1",
                        {id, state, decided_at, owned(note)});
  });
  if (!changed) return std::unexpected(db_err(changed.error()));
  refresh_receipt(db, id);
  return {};
}

Answered<void> expire(const qarn_core::Db& db, std::int64_t now, bool restricted) {
  auto ids_of = [](const qarn_core::Row& r) { return r.text(0); };
  auto changed = db.with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<std::vector<std::string>> {
    auto ids = QARN_TRY(conn.query_all(
        "UPDATE setting_requests SET state = 'expired', decided_at = ?1, note = COALESCE(note, ?2) "
        "WHERE state IN ('queued', 'pending') AND expires_at < ?1 RETURNING id",
        {now, kExpiredNote}, ids_of));
    if (restricted) {
      auto closed = QARN_TRY(conn.query_all(
          "UPDATE setting_requests SET state = 'expired', decided_at = ?1, note = ?2 WHERE state = 'pending' "
          "RETURNING id",
          {now, kRestrictedNote}, ids_of));
      ids.insert(ids.end(), closed.begin(), closed.end());
    }
    auto cut_short = QARN_TRY(conn.query_all(
        "UPDATE setting_requests SET state = 'failed', decided_at = ?1, note = ?2 "
        "WHERE state = 'approved' AND COALESCE(decided_at, created_at) < ?3 RETURNING id",
        {now, kUnfinishedNote, now - kApplyingLimitMs}, ids_of));
    ids.insert(ids.end(), cut_short.begin(), cut_short.end());
    return ids;
  });
  if (!changed) return std::unexpected(db_err(changed.error()));
  for (const auto& id : *changed) refresh_receipt(db, id);
  return {};
}

Answered<bool> run_queued(const qarn_core::Db& db, std::string_view id, std::int64_t now, bool restricted) {
  const std::optional<std::int64_t> decided_at = restricted ? std::optional<std::int64_t>(now) : std::nullopt;
  const std::optional<std::string_view> note =
      restricted ? std::optional<std::string_view>(kRestrictedNote) : std::nullopt;
  auto changed = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.execute(
        "UPDATE setting_requests SET class = 'ask', state = ?2, decided_at = ?3, note = ?4 "
        "WHERE id = ?1 AND state = 'approved'",
        {id, restricted ? kExpired : kPending, decided_at, owned(note)});
  });
  if (!changed) return std::unexpected(db_err(changed.error()));
  return *changed > 0;
}

Answered<std::int64_t> open_count(const qarn_core::Db& db, std::int64_t now) {
  auto count = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.query_int64("SELECT COUNT(*) FROM setting_requests WHERE state = 'pending' AND expires_at >= ?1",
                            {now});
  });
  if (!count) return std::unexpected(db_err(count.error()));
  return *count;
}

Answered<bool> any_open(const qarn_core::Db& db) {
  auto open = db.with_conn([](qarn_core::Conn& conn) {
    return conn.query_int64(
        "SELECT EXISTS (SELECT 1 FROM setting_requests WHERE state IN ('queued', 'pending', 'approved'))");
  });
  if (!open) return std::unexpected(db_err(open.error()));
  return *open != 0;
}

void emit_count(App& app, std::int64_t count) { emit_quietly(app, kRequestsEvent, {{"pending", count}}); }

void emit_applied(App& app, const std::vector<std::string>& keys) {
  emit_quietly(app, kAppliedEvent, {{"keys", keys}});
}

std::atomic<std::int64_t>& tick_count() {
  static std::atomic<std::int64_t> ticks{0};
  return ticks;
}

std::atomic<std::int64_t>& last_count() {
  static std::atomic<std::int64_t> count{-1};
  return count;
}

}  // namespace corvane::agent_settings
