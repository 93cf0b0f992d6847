// Turning sync on: every row that exists is marked once so that it goes out,
// with set-based statements over each synced table.
#include <fmt/core.h>

#include "kinds_version.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_sync/outbox.hpp"
#include "sql_ident.hpp"

namespace qarn_sync::outbox {
namespace {

// Every row of the table whose entity is not at a baseline version gets a
// mark. An `kUnchanged` mark takes the new time; a real one stays as it is.
Result<void> mark_table(qarn_core::Conn& conn, EntityKind kind, const TableSpec& table, std::int64_t mark_time) {
  const auto name = quoted_identifier(table.table);
  const auto key = quoted_identifier(table.key);
  const auto sql = fmt::format(
      "INSERT INTO sync_dirty (entity, entity_id, changed_at) SELECT DISTINCT ?1, t.{1}, ?2 FROM {0} t "
      "WHERE t.{1} IS NOT NULL AND NOT EXISTS (SELECT 1 FROM entity_versions v "
      "WHERE v.entity = ?1 AND v.entity_id = t.{1} AND v.hlc IN (?3, ?5)) "
      "ON CONFLICT (entity, entity_id) DO UPDATE SET changed_at = excluded.changed_at "
      "WHERE sync_dirty.changed_at = ?4",
      name, key);
  QARN_CHECK(conn.execute(sql, {as_str(kind), mark_time, kSeedBaseline, kUnchanged, kBlankSeedBaseline}));
  return {};
}

// Deletions recorded under an earlier id go out again as tombstones at their
// versions. A baseline version whose rows are gone is no deletion.
Result<void> mark_deletions(qarn_core::Conn& conn, EntityKind kind) {
  QARN_CHECK(conn.execute(
      "INSERT INTO sync_dirty (entity, entity_id, changed_at) SELECT v.entity, v.entity_id, ?2 "
      "FROM entity_versions v WHERE v.entity = ?1 AND v.deleted = 1 AND v.hlc <> ?3 "
      "ON CONFLICT (entity, entity_id) DO UPDATE SET changed_at = excluded.changed_at "
      "WHERE sync_dirty.changed_at = ?2",
      {as_str(kind), kUnchanged, kSeedBaseline}));
  return {};
}

// Seeded collections still as seeded go out once, at the seed version, so a
// device that edited them wins over one that did not.
Result<void> mark_seeded_collections(qarn_core::Conn& conn) {
  QARN_CHECK(conn.execute(
      "INSERT INTO sync_dirty (entity, entity_id, changed_at) SELECT v.entity, v.entity_id, ?2 "
      "FROM entity_versions v WHERE v.entity = ?1 AND v.hlc = ?3 "
      "AND EXISTS (SELECT 1 FROM collections c WHERE c.id = v.entity_id) "
      "ON CONFLICT (entity, entity_id) DO NOTHING",
      {as_str(EntityKind::Collection), kUnchanged, kSeedBaseline}));
  return {};
}

Result<void> mark_unversioned(qarn_core::Conn& conn, EntityKind kind, const TableSpec& table,
                              std::int64_t mark_time) {
  const auto sql = fmt::format(
      "INSERT INTO sync_dirty (entity, entity_id, changed_at) SELECT DISTINCT ?1, t.{1}, ?2 FROM {0} t "
      "WHERE t.{1} IS NOT NULL AND NOT EXISTS (SELECT 1 FROM entity_versions v "
      "WHERE v.entity = ?1 AND v.entity_id = t.{1}) "
      "ON CONFLICT (entity, entity_id) DO NOTHING",
      quoted_identifier(table.table), quoted_identifier(table.key));
  QARN_CHECK(conn.execute(sql, {as_str(kind), mark_time}));
  return {};
}

const std::string& kinds_version_text() {
  static const std::string text = std::to_string(kKindsVersion);
  return text;
}

}  // namespace

Result<void> enable_in(qarn_core::Conn& conn, std::string_view device_id) {
  const auto enabled = QARN_TRY(state_get(conn, keys::kEnabled));
  if (enabled) {
    const auto current = QARN_TRY(state_get(conn, keys::kDeviceId));
    if (current == device_id) return mark_new_kinds_in(conn);
  }
  QARN_CHECK(state_set(conn, keys::kEnabled, "1"));
  QARN_CHECK(state_set(conn, keys::kDeviceId, device_id));
  QARN_CHECK(mark_all_in(conn, enabled.has_value()));
  return state_set(conn, keys::kKindsMarked, kinds_version_text());
}

Result<void> mark_all_in(qarn_core::Conn& conn, bool again) {
  const std::int64_t mark_time = again ? kUnchanged : qarn_core::now_ms();
  for (auto kind : all_entity_kinds()) {
    for (const auto& table : tables_of(kind)) QARN_CHECK(mark_table(conn, kind, table, mark_time));
    if (again) QARN_CHECK(mark_deletions(conn, kind));
  }
  QARN_CHECK(mark_seeded_collections(conn));
  return state_set(conn, keys::kPullFirst, "1");
}

Result<void> mark_new_kinds_in(qarn_core::Conn& conn) {
  const auto marked = QARN_TRY(state_get(conn, keys::kKindsMarked));
  if (marked) {
    const auto version = parse_kinds_version(*marked);
    if (version && *version >= kKindsVersion) return {};
  }
  const std::int64_t mark_time = qarn_core::now_ms();
  const auto& kinds = all_entity_kinds();
  for (std::size_t place = kFirstKindOfVersion2; place < kinds.size(); ++place)
    for (const auto& table : tables_of(kinds[place]))
      QARN_CHECK(mark_unversioned(conn, kinds[place], table, mark_time));
  return state_set(conn, keys::kKindsMarked, kinds_version_text());
}

}  // namespace qarn_sync::outbox
