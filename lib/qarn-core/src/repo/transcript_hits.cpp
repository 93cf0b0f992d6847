// The search's hits meeting by meeting: how many turns of each meeting hold
// the words, and a page of one meeting's hits in the order they were said.
// Both build their match the way `TranscriptRepo::search` does and ask the
// index it names, so they find what it finds.
#include <fmt/core.h>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::repo {

Result<std::vector<MeetingHitCount>> TranscriptRepo::hit_counts(std::string_view query) const {
  const auto expr = fts_query(query);
  if (expr.empty()) return std::vector<MeetingHitCount>{};
  // The rank is worked out while the index is read: an aggregate reads its
  // arguments after grouping, when hit_rank() no longer has the index row.
  const auto sql = fmt::format(
      "WITH hits AS MATERIALIZED (SELECT meeting_id, hit_rank({0}) AS rank FROM {0} WHERE {0} MATCH ?1) "
      "SELECT meeting_id, count(*), min(rank) AS best FROM hits GROUP BY meeting_id ORDER BY best, meeting_id",
      kSearchIndex);
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(sql, {expr}, [](const Row& row) {
      return MeetingHitCount{row.text(0), static_cast<std::uint64_t>(row.int64(1))};
    });
  });
}

Result<std::vector<SaidHit>> TranscriptRepo::hits_in(std::string_view query, const std::vector<std::string>& meeting_ids,
                                                    std::uint32_t offset, std::uint32_t limit) const {
  const auto expr = fts_query(query);
  if (expr.empty() || meeting_ids.empty() || limit == 0) return std::vector<SaidHit>{};
  // The index rows of the page are chosen first, each with its start read
  // once, without excerpts; only those rows are then read again for theirs.
  // A row of a turn kept aside from an import has no turn id: its start is
  // that turn's. A turn gone since the index was written has no start and
  // comes after the others.
  const auto sql = fmt::format(
      "WITH said AS MATERIALIZED ("
      " SELECT rowid AS id, meeting_id, turn_id, coalesce("
      "  (SELECT start_ms FROM turns WHERE id = {0}.turn_id),"
      "  (SELECT start_ms FROM imported_turns WHERE {0}.turn_id IS NULL AND rowid = {0}.rowid - {1})) AS start_ms"
      " FROM {0} WHERE {0} MATCH ?1 AND meeting_id IN (SELECT value FROM json_each(?2))), "
      "placed AS (SELECT id, meeting_id, turn_id, start_ms, row_number() OVER ("
      " PARTITION BY meeting_id ORDER BY start_ms IS NULL, start_ms, turn_id, id) AS place FROM said), "
      "chosen AS MATERIALIZED (SELECT * FROM placed WHERE place > ?3 AND place <= ?3 + ?4) "
      "SELECT chosen.meeting_id, chosen.turn_id, hit_window({0}, 2, 12, ?1), chosen.start_ms "
      "FROM chosen JOIN {0} ON {0}.rowid = chosen.id WHERE {0} MATCH ?1 "
      "ORDER BY chosen.meeting_id, chosen.start_ms IS NULL, chosen.start_ms, chosen.turn_id, chosen.id",
      kSearchIndex, kImportedSearchRowidBase);
  const auto ids = to_json_string_array(meeting_ids);
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(sql, {expr, ids, offset, limit}, [](const Row& row) {
      return SaidHit{{row.text(0), row.text(1), row.text(2)}, row.opt_int64(3)};
    });
  });
}

}  // namespace qarn_core::repo
