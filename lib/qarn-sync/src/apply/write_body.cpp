// Writing the winning body of an op: a tombstone removes the entity the way a
// local delete would, a value replaces the rows of every table it carries.
// Tables the body does not carry keep their local rows, so a device that
// knows fewer tables never wipes those it does not send.
#include <fmt/core.h>

#include <algorithm>
#include <limits>

#include "apply/steps.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"
#include "qarn_sync/blobs.hpp"

namespace qarn_sync::apply {
namespace {

using nlohmann::json;

bool keyed_by_meeting(EntityKind kind) {
  const auto tables = tables_of(kind);
  return std::ranges::all_of(tables, [](const TableSpec& spec) { return spec.key == "meeting_id"; });
}

Result<void> delete_meeting(qarn_core::Conn& conn, std::string_view meeting_id) {
  QARN_CHECK(qarn_core::repo::MeetingRepo::delete_in(conn, meeting_id));
  // Its folder and recordings go later, outside this transaction.
  QARN_CHECK(conn.execute("INSERT OR REPLACE INTO sync_removed_meetings (id, removed_ms) VALUES (?1, ?2)",
                          {meeting_id, qarn_core::now_ms()}));
  // Changes made here to what hung off the meeting have nothing left to
  // describe; the meeting's own op and other kinds' ops stay.
  for (const auto kind : all_entity_kinds()) {
    if (!keyed_by_meeting(kind)) continue;
    QARN_CHECK(conn.execute("DELETE FROM sync_outbox WHERE sent = 0 AND entity = ?1 AND entity_id = ?2",
                            {as_str(kind), meeting_id}));
  }
  return {};
}

Result<void> delete_person(qarn_core::Conn& conn, std::string_view person_id) {
  QARN_CHECK(qarn_core::voiceprints::delete_person_voice_in(conn, person_id));
  QARN_CHECK(conn.execute("UPDATE identities SET person_id = NULL WHERE person_id = ?1", {person_id}));
  QARN_CHECK(conn.execute("DELETE FROM people WHERE id = ?1", {person_id}));
  return {};
}

Result<void> write_tombstone(qarn_core::Conn& conn, Statements& statements, const Op& op) {
  switch (op.entity) {
    case EntityKind::Meeting: return delete_meeting(conn, op.entity_id);
    case EntityKind::Person: return delete_person(conn, op.entity_id);
    default: break;
  }
  for (const auto& spec : tables_of(op.entity)) QARN_CHECK(delete_rows(conn, statements, spec, op.entity_id));
  if (op.entity == EntityKind::Transcript) QARN_CHECK(qarn_core::repo::TranscriptRepo::reindex_in(conn, op.entity_id));
  return {};
}

// An integer that fits a signed 64-bit value.
std::optional<std::int64_t> whole_number(const json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Holds only ever grow by a value: a consent hold set on any device stays.
Result<void> add_voice_holds(qarn_core::Conn& conn, std::string_view meeting_id, const json& rows) {
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    const auto kind = row.find("track_kind");
    if (kind == row.end() || !kind->is_string()) continue;
    const auto at = row.find("created_at");
    const auto created = at != row.end() ? whole_number(*at) : std::nullopt;
    QARN_CHECK(conn.execute(
        "INSERT OR IGNORE INTO meeting_voice_holds (meeting_id, track_kind, created_at) VALUES (?1, ?2, ?3)",
        {meeting_id, kind->get_ref<const std::string&>(), created}));
  }
  return {};
}

Result<void> write_many(qarn_core::Conn& conn, Statements& statements, const Op& op, const TableSpec& spec,
                        const json& rows) {
  QARN_CHECK(delete_rows(conn, statements, spec, op.entity_id));
  for (const auto& row : rows) {
    if (spec.table == "import_sources") {
      const bool keep = QARN_TRY(settle_content_hash(conn, op.entity_id, row));
      if (!keep) continue;
    }
    if (spec.table == "dictation_marks" && row.is_object()) {
      // Mark ids are this database's own row numbers.
      json own = row;
      own.erase("id");
      QARN_CHECK(insert_row(conn, statements, spec.table, spec.sealed, own, false));
      continue;
    }
    QARN_CHECK(insert_row(conn, statements, spec.table, spec.sealed, row, false));
  }
  return {};
}

bool keeps_no_voice(const json& row) {
  const auto keep = row.find("keep_voice");
  return keep != row.end() && whole_number(*keep) == 0;
}

Result<void> write_own_row(qarn_core::Conn& conn, Statements& statements, const Op& op, const TableSpec& spec,
                           const json& rows) {
  if (rows.empty()) return delete_rows(conn, statements, spec, op.entity_id);
  json row = rows.front();
  if (spec.table == "handoff_jobs") QARN_CHECK(settle_dedup_key(conn, row));
  QARN_CHECK(insert_row(conn, statements, spec.table, spec.sealed, row, true));
  if (op.entity == EntityKind::Person && row.is_object() && keeps_no_voice(row))
    QARN_CHECK(qarn_core::voiceprints::delete_person_voice_in(conn, op.entity_id));
  return {};
}

Result<void> write_value(qarn_core::Conn& conn, Statements& statements, const Op& op, const json& data) {
  const auto tables = data.is_object() ? data.find("tables") : data.end();
  if (!data.is_object() || tables == data.end() || !tables->is_object())
    return std::unexpected(SyncError::protocol(fmt::format("an op for {} has no tables", as_str(op.entity))));

  if (const auto identities = data.find("identities"); identities != data.end() && identities->is_array())
    for (const auto& identity : *identities) QARN_CHECK(upsert_identity(conn, statements, op.hlc, identity));

  for (const auto& spec : tables_of(op.entity)) {
    const auto rows = tables->find(spec.table);
    if (rows == tables->end() || !rows->is_array()) continue;
    if (spec.table == "meeting_voice_holds") {
      QARN_CHECK(add_voice_holds(conn, op.entity_id, *rows));
    } else if (spec.many) {
      QARN_CHECK(write_many(conn, statements, op, spec, *rows));
    } else {
      QARN_CHECK(write_own_row(conn, statements, op, spec, *rows));
    }
  }

  if (op.entity == EntityKind::Transcript && tables->contains("turns")) {
    QARN_CHECK(qarn_core::repo::TranscriptRepo::reindex_in(conn, op.entity_id));
  }
  if (op.entity == EntityKind::SpeakerEvidence) QARN_CHECK(suggest_from_evidence(conn, op.entity_id));
  return {};
}

}  // namespace

Result<void> write_body(qarn_core::Conn& conn, Statements& statements, const Op& op, const Body& body) {
  // The triggers that queue relay deletions are quiet while applying, so the
  // blobs the meeting used are read first and the unused ones queued after.
  std::vector<blobs::BlobFile> used_before;
  if (op.entity == EntityKind::Tracks || (op.entity == EntityKind::Meeting && body.is_tombstone()))
    used_before = QARN_TRY(blobs::blob_ids_in(conn, op.entity_id));

  if (body.is_tombstone()) {
    QARN_CHECK(write_tombstone(conn, statements, op));
  } else {
    QARN_CHECK(write_value(conn, statements, op, *body.data()));
  }

  if (!used_before.empty()) QARN_CHECK(blobs::queue_unused_in(conn, op.entity_id, used_before));
  return {};
}

}  // namespace qarn_sync::apply
