// One op of another device against what this device holds: the local change
// is stamped first so it has a version to compare, the newest clock wins, and
// the winner's rows are written in a savepoint of their own so that a row
// that cannot be written yet parks the op without undoing the clock.
#include <algorithm>

#include "apply/steps.hpp"
#include "cached_statements.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/apply.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/settings_sync.hpp"

namespace qarn_sync::apply {
namespace {

Result<void> stamp_local_change(qarn_core::Conn& conn, const Op& op) {
  QARN_CHECK(outbox::stamp_if_dirty(conn, op.entity, op.entity_id));
  if (!outbox::identity_ids(op.body).empty()) QARN_CHECK(outbox::stamp_identity_users(conn, op.body));
  return {};
}

// Every op seen moves this device's clock past it, so a later local change
// wins over it; before this device has a sync id there is no clock to move.
Result<void> observe_clock(qarn_core::Conn& conn, const Hlc& received) {
  const auto device = QARN_TRY(outbox::state_get(conn, outbox::keys::kDeviceId));
  if (!device) return {};
  const auto last = QARN_TRY(outbox::load_hlc(conn));
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(qarn_core::now_ms(), 0));
  return outbox::save_hlc(conn, Hlc::observe(last, received, now, *device));
}

Result<Applied> skip_losing_op(qarn_core::Conn& conn, const Op& op) {
  QARN_CHECK(unpark(conn, op.op_id));
  return Applied::skipped();
}

bool is_voice_value(const Op& op) {
  return !op.body.is_tombstone() && (op.entity == EntityKind::VoiceSample || op.entity == EntityKind::MeetingVoice);
}

Result<void> write_winner(qarn_core::Conn& conn, Statements& statements, const Op& op) {
  QARN_CHECK(cached::execute(conn,
                             "INSERT INTO sync_state (key, value) VALUES ('applying', '1') "
                             "ON CONFLICT (key) DO UPDATE SET value = '1'"));
  if (is_voice_value(op)) {
    const auto kept = QARN_TRY(voice_gate(conn, op));
    if (kept) QARN_CHECK(write_body(conn, statements, op, *kept));
  } else {
    QARN_CHECK(write_body(conn, statements, op, op.body));
  }
  QARN_CHECK(cached::execute(conn, "DELETE FROM sync_state WHERE key = 'applying'"));
  return {};
}

}  // namespace

Result<Applied> remote_in(qarn_core::Conn& conn, const Op& op) {
  Statements statements;
  return remote_in(conn, statements, op);
}

Result<Applied> remote_in(qarn_core::Conn& conn, Statements& statements, const Op& op) {
  QARN_CHECK(stamp_local_change(conn, op));
  QARN_CHECK(observe_clock(conn, op.hlc));

  const auto stored = QARN_TRY(outbox::version_named(conn, as_str(op.entity), op.entity_id));
  std::optional<Hlc> kept;
  if (op.entity == EntityKind::VoiceSample && stored) {
    const bool deleted = QARN_TRY(deleted_here(conn, op.entity, op.entity_id));
    // A voice sample deleted here never comes back, whatever the clocks say.
    if (!op.body.is_tombstone() && deleted) return skip_losing_op(conn, op);
    // Its deletion elsewhere wins over a later edit here: the stored clock
    // stays and turns into a deletion, and the unsent edit goes.
    if (op.body.is_tombstone() && !deleted && !(*stored < op.hlc)) {
      QARN_CHECK(conn.execute("DELETE FROM sync_outbox WHERE sent = 0 AND entity = ?1 AND entity_id = ?2",
                              {as_str(op.entity), op.entity_id}));
      kept = stored;
    }
  }

  if (!kept && stored && !(*stored < op.hlc)) {
    if (op.entity == EntityKind::DeviceFreeSettings && !op.body.is_tombstone())
      QARN_CHECK(settings_sync::keep_stale_in(conn, *op.body.data()));
    return skip_losing_op(conn, op);
  }

  // The stamps of the re-marked entities come after the deletion's clock
  // (observed above), so the other devices get the meeting back.
  if (op.body.is_tombstone() && qarn_core::keeps_against_delete(op.entity_id)) {
    QARN_CHECK(keep_live_in(conn, op.entity_id));
    qarn_log::info(kLogTarget, "sync: a meeting in progress here was deleted elsewhere; it is kept and sent again");
    return skip_losing_op(conn, op);
  }

  QARN_CHECK(cached::execute(conn, "SAVEPOINT sync_apply"));
  if (auto written = write_winner(conn, statements, op); !written) {
    (void)conn.exec_script("ROLLBACK TO sync_apply; RELEASE sync_apply");
    const auto reason = constraint_reason(written.error());
    if (!reason) return std::unexpected(std::move(written).error());
    qarn_log::warn(kLogTarget, "sync: parked an op for {} ({}); it is retried on every pull", as_str(op.entity),
                   *reason);
    QARN_CHECK(park(conn, op, *reason));
    return Applied::parked(*reason);
  }
  QARN_CHECK(cached::execute(conn, "RELEASE sync_apply"));
  QARN_CHECK(outbox::set_version(conn, op.entity, op.entity_id, kept.value_or(op.hlc), op.body.is_tombstone()));
  QARN_CHECK(unpark(conn, op.op_id));
  return Applied::done();
}

}  // namespace qarn_sync::apply
