// Small reads and writes of sync's bookkeeping around one applied op.
#include <fmt/core.h>

#include "apply/steps.hpp"
#include "cached_statements.hpp"
#include "qarn_core/time/clock.hpp"
#include "sql_ident.hpp"

namespace qarn_sync::apply {

Result<void> keep_live_in(qarn_core::Conn& conn, std::string_view id) {
  const auto now = qarn_core::now_ms();
  for (const auto kind : all_entity_kinds()) {
    for (const auto& spec : tables_of(kind)) {
      const auto has_rows = QARN_TRY(conn.query_int64(
          fmt::format("SELECT EXISTS (SELECT 1 FROM {} WHERE {} = ?1)", quoted_identifier(spec.table),
                      quoted_identifier(spec.key)),
          {id}));
      if (has_rows == 0) continue;
      QARN_CHECK(conn.execute(
          "INSERT INTO sync_dirty (entity, entity_id, changed_at) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (entity, entity_id) DO UPDATE SET changed_at = excluded.changed_at",
          {as_str(kind), id, now}));
      break;
    }
  }
  return {};
}

Result<bool> deleted_here(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id) {
  const auto deleted =
      QARN_TRY(conn.query_opt("SELECT deleted FROM entity_versions WHERE entity = ?1 AND entity_id = ?2",
                              {as_str(kind), entity_id}, [](const qarn_core::Row& row) { return row.int64(0); }));
  return deleted && *deleted == 1;
}

Result<void> unpark(qarn_core::Conn& conn, std::string_view op_id) {
  QARN_CHECK(cached::execute(conn, "DELETE FROM sync_parked WHERE op_id = ?1", {op_id}));
  return {};
}

}  // namespace qarn_sync::apply
