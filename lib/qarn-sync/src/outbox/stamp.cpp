// Stamping one entity: its mark in `sync_dirty` becomes one unsent op in
// `sync_outbox` carrying its whole rows, at a new clock value or, for a mark
// made when sync was turned on again, at the version it already has.
#include <algorithm>

#include "cached_statements.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/snapshot.hpp"

namespace qarn_sync::outbox {
namespace {

// Speaker identities travel inside meeting_speakers bodies and keep versions
// of their own under this name.
constexpr std::string_view kIdentityEntity = "identity";

struct KeptVersion {
  std::string hlc;
  bool deleted = false;
};

// The version an `kUnchanged` mark goes out at. The blank baseline is never
// sent: such a collection goes out only once edited.
Result<std::optional<KeptVersion>> kept_version(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id) {
  return conn.query_opt(
      "SELECT v.hlc, v.deleted FROM sync_dirty d JOIN entity_versions v "
      "ON v.entity = d.entity AND v.entity_id = d.entity_id "
      "WHERE d.entity = ?1 AND d.entity_id = ?2 AND d.changed_at = ?3 AND v.hlc <> ?4",
      {as_str(kind), entity_id, kUnchanged, kBlankSeedBaseline},
      [](const qarn_core::Row& row) { return KeptVersion{row.text(0), row.int64(1) == 1}; });
}

// The physical reading of a new clock value: the time the change was made,
// so that an edit made while the program was closed is not dated at its next
// start and wins over a newer edit of another device. A mark that names no
// change, or one dated ahead of the wall clock, reads the wall clock.
Result<std::uint64_t> change_reading(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id) {
  const auto changed_at =
      QARN_TRY(conn.query_opt("SELECT changed_at FROM sync_dirty WHERE entity = ?1 AND entity_id = ?2",
                              {as_str(kind), entity_id}, [](const qarn_core::Row& row) { return row.int64(0); }));
  const auto now = std::max<std::int64_t>(qarn_core::now_ms(), 0);
  if (!changed_at || *changed_at <= kUnchanged) return static_cast<std::uint64_t>(now);
  return static_cast<std::uint64_t>(std::min(*changed_at, now));
}

Result<void> drop_mark(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id) {
  QARN_CHECK(conn.execute("DELETE FROM sync_dirty WHERE entity = ?1 AND entity_id = ?2", {as_str(kind), entity_id}));
  return {};
}

}  // namespace

Result<void> stamp_in(qarn_core::Conn& conn, std::string_view device_id, EntityKind kind, std::string_view entity_id) {
  auto body = QARN_TRY(ops::snapshot(conn, kind, entity_id));
  const auto kept = QARN_TRY(kept_version(conn, kind, entity_id));
  Hlc hlc;
  if (kept) {
    hlc = QARN_TRY(Hlc::parse(kept->hlc));
    // A version that names a deletion while the rows are there (or the
    // reverse) is not what the mark was made for: sending it would be wrong.
    if (body.is_tombstone() != kept->deleted) return drop_mark(conn, kind, entity_id);
  } else {
    const auto last = QARN_TRY(load_hlc(conn));
    const auto reading = QARN_TRY(change_reading(conn, kind, entity_id));
    hlc = Hlc::tick(last, reading, std::string(device_id));
    QARN_CHECK(save_hlc(conn, hlc));
  }
  const auto text = hlc.encode();
  QARN_CHECK(conn.execute("DELETE FROM sync_outbox WHERE sent = 0 AND entity = ?1 AND entity_id = ?2",
                          {as_str(kind), entity_id}));
  QARN_CHECK(conn.execute(
      "INSERT INTO sync_outbox (op_id, created_at, sent, entity, entity_id, hlc, body) "
      "VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6)",
      {qarn_core::new_id(), qarn_core::now_ms(), as_str(kind), entity_id, text, write_body(body)}));
  if (!kept) {
    QARN_CHECK(set_version(conn, kind, entity_id, hlc, body.is_tombstone()));
    for (const auto& identity : identity_ids(body))
      QARN_CHECK(set_version_named(conn, kIdentityEntity, identity, hlc, false));
  }
  return drop_mark(conn, kind, entity_id);
}

Result<void> stamp_if_dirty(qarn_core::Conn& conn, EntityKind kind, std::string_view entity_id) {
  const bool marked = QARN_TRY(
      cached::exists(conn, "SELECT 1 FROM sync_dirty WHERE entity = ?1 AND entity_id = ?2", {as_str(kind), entity_id}));
  if (!marked) return {};
  const auto device = QARN_TRY(device_in(conn));
  return stamp_in(conn, device, kind, entity_id);
}

Result<void> stamp_identity_users(qarn_core::Conn& conn, const Body& body) {
  for (const auto& identity : identity_ids(body)) {
    const auto meetings = QARN_TRY(conn.query_all(
        "SELECT entity_id FROM sync_dirty WHERE entity = 'meeting_speakers' AND entity_id IN "
        "(SELECT meeting_id FROM meeting_speakers WHERE identity_id = ?1)",
        {identity}, [](const qarn_core::Row& row) { return row.text(0); }));
    for (const auto& meeting : meetings) QARN_CHECK(stamp_if_dirty(conn, EntityKind::MeetingSpeakers, meeting));
  }
  return {};
}

std::vector<std::string> identity_ids(const Body& body) {
  std::vector<std::string> ids;
  const auto* data = body.data();
  if (!data || !data->is_object()) return ids;
  const auto found = data->find("identities");
  if (found == data->end() || !found->is_array()) return ids;
  for (const auto& identity : *found) {
    if (!identity.is_object()) continue;
    const auto id = identity.find("id");
    if (id != identity.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

}  // namespace qarn_sync::outbox
