// What waits to be pushed, and what a push leaves behind.
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/selection.hpp"
#include "outbox/log_target.hpp"

namespace qarn_sync::outbox {
namespace {


// A sent op stays this long after it was stamped, then it is removed.
constexpr std::int64_t kSentKeptMs = 86'400'000;

// The kinds the selection holds followed by `except`, as a JSON array the
// queries read with json_each.
Result<std::string> excluded_kinds(qarn_core::Conn& conn, std::span<const EntityKind> except) {
  const auto selection = QARN_TRY(selection::load_in(conn));
  auto names = nlohmann::json::parse(selection::held_kinds_json(selection), nullptr, false);
  if (!names.is_array()) names = nlohmann::json::array();
  for (auto kind : except) names.push_back(as_str(kind));
  return names.dump();
}

// An outbox row that does not read back (written by a newer build, or
// damaged) is logged once per process, not on every push.
void note_unreadable(const std::string& op_id, const SyncError& why) {
  static std::mutex mutex;
  static std::set<std::string> noted;
  {
    std::lock_guard lock(mutex);
    if (!noted.insert(op_id).second) return;
  }
  qarn_log::warn(kLogTarget, "sync: outbox op {} is passed over: {}", op_id, why.message());
}

struct OutboxRow {
  std::string op_id;
  std::string hlc;
  std::string entity;
  std::string entity_id;
  std::string body;
};

}  // namespace

Result<std::vector<Op>> pending_except(const qarn_core::Db& db, std::size_t limit, std::span<const EntityKind> except) {
  return db.with_conn([&](qarn_core::Conn& conn) -> Result<std::vector<Op>> {
    const auto excluded = QARN_TRY(excluded_kinds(conn, except));
    std::vector<Op> ops;
    // Rows are read a page at a time after the last one seen, so a row that
    // does not read back is passed over and the next page fills its place.
    std::optional<OutboxRow> last;
    while (ops.size() < limit) {
      const auto wanted = static_cast<std::int64_t>(limit - ops.size());
      const auto rows = QARN_TRY(conn.query_all(
          "SELECT op_id, hlc, entity, entity_id, body FROM sync_outbox "
          "WHERE sent = 0 AND entity NOT IN (SELECT value FROM json_each(?2)) "
          "AND (?3 IS NULL OR (hlc, op_id) > (?3, ?4)) ORDER BY hlc, op_id LIMIT ?1",
          {wanted, excluded, last ? qarn_core::Value(last->hlc) : qarn_core::Value(nullptr),
           last ? qarn_core::Value(last->op_id) : qarn_core::Value(nullptr)},
          [](const qarn_core::Row& row) {
            return OutboxRow{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4)};
          }));
      for (const auto& row : rows) {
        auto op = op_from_outbox_row(row.op_id, row.hlc, row.entity, row.entity_id, row.body);
        if (op)
          ops.push_back(std::move(*op));
        else
          note_unreadable(row.op_id, op.error());
      }
      if (rows.size() < static_cast<std::size_t>(wanted)) break;
      last = rows.back();
    }
    return ops;
  });
}

Result<std::uint64_t> pending_count_except(const qarn_core::Db& db, std::span<const EntityKind> except) {
  return db.with_conn([&](qarn_core::Conn& conn) -> Result<std::uint64_t> {
    const auto excluded = QARN_TRY(excluded_kinds(conn, except));
    const auto count = QARN_TRY(conn.query_int64(
        "SELECT (SELECT COUNT(*) FROM sync_dirty WHERE entity NOT IN (SELECT value FROM json_each(?1))) + "
        "(SELECT COUNT(*) FROM sync_outbox WHERE sent = 0 AND entity NOT IN (SELECT value FROM json_each(?1)))",
        {excluded}));
    return static_cast<std::uint64_t>(count);
  });
}

Result<bool> is_pending(const qarn_core::Db& db, EntityKind kind, std::string_view entity_id) {
  return db.with_conn([&](qarn_core::Conn& conn) -> Result<bool> {
    const auto pending = QARN_TRY(conn.query_int64(
        "SELECT EXISTS (SELECT 1 FROM sync_dirty WHERE entity = ?1 AND entity_id = ?2) "
        "OR EXISTS (SELECT 1 FROM sync_outbox WHERE sent = 0 AND entity = ?1 AND entity_id = ?2)",
        {as_str(kind), entity_id}));
    return pending != 0;
  });
}

Result<bool> must_pull_first(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) -> Result<bool> {
    const auto flag = QARN_TRY(state_get(conn, keys::kPullFirst));
    return flag.has_value();
  });
}

Result<void> pulled_in(qarn_core::Conn& conn) { return state_delete(conn, keys::kPullFirst); }

Result<void> mark_sent_in(qarn_core::Conn& conn, std::span<const std::string> op_ids) {
  return mark_sent_in(conn, op_ids, qarn_core::now_ms());
}

Result<void> mark_sent_in(qarn_core::Conn& conn, std::span<const std::string> op_ids, std::int64_t now_ms) {
  for (const auto& op_id : op_ids)
    QARN_CHECK(conn.execute("UPDATE sync_outbox SET sent = 1 WHERE op_id = ?1", {op_id}));
  QARN_CHECK(conn.execute("DELETE FROM sync_outbox WHERE sent = 1 AND created_at < ?1", {now_ms - kSentKeptMs}));
  return {};
}

}  // namespace qarn_sync::outbox
