// This device's stored clock and the version of every entity written or
// applied, which decides last-writer-wins.
#include "cached_statements.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::outbox {

Result<std::optional<Hlc>> load_hlc(qarn_core::Conn& conn) {
  auto text = QARN_TRY(state_get(conn, keys::kHlc));
  if (!text) return std::optional<Hlc>{};
  return std::optional<Hlc>(QARN_TRY(Hlc::parse(*text)));
}

Result<void> save_hlc(qarn_core::Conn& conn, const Hlc& hlc) { return state_set(conn, keys::kHlc, hlc.encode()); }

Result<std::optional<Hlc>> version_named(qarn_core::Conn& conn, std::string_view entity, std::string_view entity_id) {
  auto text =
      QARN_TRY(cached::query_opt_text(conn, "SELECT hlc FROM entity_versions WHERE entity = ?1 AND entity_id = ?2",
                                      {entity, entity_id}));
  if (!text) return std::optional<Hlc>{};
  return std::optional<Hlc>(QARN_TRY(Hlc::parse(*text)));
}

Result<void> set_version(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id, const Hlc& hlc,
                         bool deleted) {
  return set_version_named(conn, as_str(kind), entity_id, hlc, deleted);
}

Result<void> set_version_named(qarn_core::Conn& conn, std::string_view entity, std::string_view entity_id,
                               const Hlc& hlc, bool deleted) {
  QARN_CHECK(cached::execute(
      conn,
      "INSERT INTO entity_versions (entity, entity_id, hlc, deleted) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (entity, entity_id) DO UPDATE SET hlc = excluded.hlc, deleted = excluded.deleted",
      {entity, entity_id, hlc.encode(), deleted}));
  return {};
}

}  // namespace qarn_sync::outbox
