// Ops that cannot be written yet wait in `sync_parked`, under their clock's
// text so that the retry can take them oldest first.
#include <sqlite3.h>

#include "apply/steps.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/apply.hpp"

namespace qarn_sync::apply {

Result<void> park(qarn_core::Conn& conn, const Op& op, std::string_view reason) {
  QARN_CHECK(conn.execute(
      "INSERT INTO sync_parked (op_id, hlc, op, reason, parked_at) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (op_id) DO UPDATE SET reason = excluded.reason",
      {op.op_id, op.hlc.encode(), write_op(op), reason, qarn_core::now_ms()}));
  if (op.entity != EntityKind::VoiceSample) return {};
  // Samples of a speaker that never arrives would pile up without end; the
  // newest ones are the likeliest to still find theirs.
  const auto dropped = QARN_TRY(conn.execute(
      "DELETE FROM sync_parked WHERE op_id IN ( SELECT op_id FROM sync_parked WHERE json_extract(op, '$.entity') = "
      "?1 ORDER BY parked_at DESC, hlc DESC, op_id DESC LIMIT -1 OFFSET ?2)",
      {as_str(EntityKind::VoiceSample), static_cast<std::int64_t>(kParkedVoiceSampleCap)}));
  if (dropped > 0)
    qarn_log::warn(kLogTarget, "sync: dropped {} parked voice samples whose speaker never arrived (at most {} wait)",
                   dropped, kParkedVoiceSampleCap);
  return {};
}

std::optional<std::string> constraint_reason(const SyncError& error) {
  const auto* core = error.core_error();
  if (core == nullptr || !core->is(qarn_core::Error::Kind::Sqlite) || core->sqlite_code() != SQLITE_CONSTRAINT)
    return std::nullopt;
  if (core->text().empty()) return std::string("constraint failed");
  return core->text();
}

}  // namespace qarn_sync::apply
