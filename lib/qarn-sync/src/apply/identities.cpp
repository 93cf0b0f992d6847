// Identity rows travel inside meeting_speakers bodies. Each keeps a version
// of its own, so an older body does not undo a newer rename or link that
// arrived with another meeting's speakers.
#include "apply/steps.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::apply {

Result<void> upsert_identity(qarn_core::Conn& conn, Statements& statements, const Hlc& hlc,
                             nlohmann::json identity) {
  if (!identity.is_object() || !identity.contains("id") || !identity["id"].is_string()) return {};
  const auto id = identity["id"].get<std::string>();
  const auto stored = QARN_TRY(outbox::version_named(conn, kIdentityVersionName, id));
  if (stored && !(*stored < hlc)) return {};
  QARN_CHECK(outbox::set_version_named(conn, kIdentityVersionName, id, hlc, false));

  if (identity.contains("label") && identity["label"].is_string()) {
    const auto label = identity["label"].get<std::string>();
    const auto other =
        QARN_TRY(conn.query_opt_text("SELECT id FROM identities WHERE label = ?1 AND id != ?2", {label, id}));
    if (other) {
      if (*other < id) {
        identity["label"] = loser_label(label, id);
      } else {
        QARN_CHECK(
            conn.execute("UPDATE identities SET label = ?1 WHERE id = ?2", {loser_label(label, *other), *other}));
      }
      qarn_log::info(kLogTarget, "sync: two devices made the same unknown-speaker label; renamed one");
    }
  }
  return insert_row(conn, statements, "identities", {}, identity, true);
}

}  // namespace qarn_sync::apply
