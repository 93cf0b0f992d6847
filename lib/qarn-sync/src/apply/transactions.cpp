// The transactions around applied ops: one per received op, one per retried
// parked op and one per dropped damaged op, each asking the caller's check
// first, so nothing is applied after the sync configuration changed.
#include "apply/steps.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/apply.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::apply {
namespace {

constexpr std::string_view kDamagedParkedOp = "a parked op is damaged";

struct ParkedRow {
  std::string op_id;
  std::string op;
};

bool voice_kind(EntityKind kind) { return kind == EntityKind::VoiceSample || kind == EntityKind::MeetingVoice; }

// Whether the retry goes on (true) or the check said stop (false).
Result<bool> drop_damaged(const qarn_core::Db& db, const ParkedRow& parked, const SyncError& why, const Check& check) {
  const auto dropped = db.with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
    const bool go_on = QARN_TRY(check(conn));
    if (!go_on) return false;
    QARN_CHECK(unpark(conn, parked.op_id));
    return true;
  });
  if (dropped && *dropped) qarn_log::warn(kLogTarget, "sync: dropped a parked op: {}", why.message());
  return dropped;
}

}  // namespace

Prepared::Prepared(const qarn_core::Db& db) : db_(db), statements_(std::make_unique<Statements>()) {}

Prepared::~Prepared() {
  // The connection is opened without SQLite's own mutex: its statements are
  // finalized only while its lock is held.
  db_.with_conn([&](qarn_core::Conn&) { statements_.reset(); });
}

Result<std::optional<Applied>> remote_while(const qarn_core::Db& db, Prepared& prepared, const Op& op,
                                            const Check& check, const After& after) {
  QARN_CHECK(op.validate());
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<std::optional<Applied>> {
    const bool go_on = QARN_TRY(check(conn));
    if (!go_on) return std::optional<Applied>{};
    auto applied = QARN_TRY(remote_in(conn, prepared.statements(), op));
    QARN_CHECK(after(conn));
    return std::optional<Applied>(std::move(applied));
  });
}

Result<std::optional<std::size_t>> retry_parked_while(const qarn_core::Db& db, const Check& check,
                                                      bool with_voice) {
  const auto selected = QARN_TRY(selection::load(db));
  const auto parked = QARN_TRY(db.with_conn([](qarn_core::Conn& conn) {
    return conn.query_all("SELECT op_id, op FROM sync_parked ORDER BY hlc, op_id", {},
                          [](const qarn_core::Row& row) { return ParkedRow{row.text(0), row.text(1)}; });
  }));
  const After nothing_after = [](qarn_core::Conn&) -> Result<void> { return {}; };
  Prepared prepared(db);

  std::size_t applied = 0;
  for (const auto& row : parked) {
    std::optional<SyncError> damage;
    auto op = read_op(row.op);
    if (!op) {
      damage = SyncError::protocol(std::string(kDamagedParkedOp));
    } else if (!selected.has(category_of(op->entity)) || (voice_kind(op->entity) && !with_voice)) {
      continue;
    } else {
      auto outcome = remote_while(db, prepared, *op, check, nothing_after);
      if (!outcome && !outcome.error().is(SyncError::Kind::Protocol))
        return std::unexpected(std::move(outcome).error());
      if (!outcome) {
        damage = std::move(outcome).error();
      } else if (!*outcome) {
        return std::optional<std::size_t>{};
      } else if ((*outcome)->kind == Applied::Kind::Done) {
        ++applied;
      }
    }
    if (damage) {
      const bool go_on = QARN_TRY(drop_damaged(db, row, *damage, check));
      if (!go_on) return std::optional<std::size_t>{};
    }
  }
  return std::optional<std::size_t>(applied);
}

}  // namespace qarn_sync::apply
