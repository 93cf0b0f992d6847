#include "qarn_mcp/store/title_summary_search.hpp"

#include <fmt/core.h>

#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store::meetings {
namespace {

// Up to this many meetings that the index finds are read through it and
// sorted; when it finds more, the meetings in scope are read newest first,
// the others skipped, so that a broad query stops after the few it needs.
constexpr std::int64_t kSortedCandidates = 512;

// ?1 is the scope, ?2 the index query.
constexpr std::string_view kInScopeNewestFirst =
    "(?1 IS NULL OR m.id IN (SELECT value FROM json_each(?1))) ORDER BY m.started_at DESC, m.id DESC";

std::string_view summary_column(TextFields fields) { return fields.summaries ? "m.summary_md" : "NULL"; }

// Every meeting in scope.
std::string every_meeting(TextFields fields) {
  return fmt::format("SELECT m.id, m.title, {}, m.started_at FROM meetings m WHERE {}", summary_column(fields),
                     kInScopeNewestFirst);
}

// The meetings in scope that the index finds, sorted.
std::string indexed_meetings(TextFields fields) {
  return fmt::format(
      "SELECT m.id, m.title, {}, m.started_at FROM meeting_text_fts "
      "CROSS JOIN meeting_text_keys k ON k.key = meeting_text_fts.rowid CROSS JOIN meetings m ON m.id = k.meeting_id "
      "WHERE meeting_text_fts MATCH ?2 AND {}",
      summary_column(fields), kInScopeNewestFirst);
}

// Every meeting in scope, those the index does not find skipped. The unary
// plus makes SQLite gather the index's finds once and test each meeting
// against them, rather than look each meeting up once per find.
std::string walked_meetings(TextFields fields) {
  return fmt::format(
      "SELECT m.id, m.title, {}, m.started_at FROM meetings m CROSS JOIN meeting_text_keys k ON k.meeting_id = m.id "
      "WHERE +k.key IN (SELECT rowid FROM meeting_text_fts WHERE meeting_text_fts MATCH ?2) AND {}",
      summary_column(fields), kInScopeNewestFirst);
}

// A row's hit: its title when titles are searched and it matches, else its
// summary (NULL when summaries are not searched).
std::optional<SearchItem> meeting_hit(const qarn_core::Row& row, bool titles, const std::vector<TermGroup>& groups) {
  SearchItem hit{.meeting_id = row.text(0), .title = qarn_core::shown_title(row.opt_text(1)),
                 .started_at = time::iso(row.int64(3))};
  if (titles && hit.title) {
    const std::string cleaned = clean(*hit.title);
    if (auto spans = find_terms(cleaned, groups)) {
      hit.snippet = bold(cleaned, *spans);
      hit.match_in = "title";
      return hit;
    }
  }
  if (auto summary = row.opt_text(2)) {
    const std::string cleaned = clean(*summary);
    if (auto spans = find_terms(cleaned, groups); spans && !spans->empty()) {
      hit.snippet = excerpt(cleaned, *spans);
      hit.match_in = "summary";
      return hit;
    }
  }
  return std::nullopt;
}

// At most `limit` hits of the statement's rows, in their order.
qarn_core::Result<std::vector<SearchItem>> hits_of(qarn_core::Conn& conn, const std::string& statement,
                                                   qarn_core::Params params, bool titles,
                                                   const std::vector<TermGroup>& groups, std::uint32_t limit) {
  std::vector<SearchItem> hits;
  auto stmt = QARN_TRY(conn.prepare(statement));
  QARN_CHECK(stmt.bind(params));
  while (hits.size() < limit && QARN_TRY(stmt.step()))
    if (auto hit = meeting_hit(stmt.row(), titles, groups)) hits.push_back(std::move(*hit));
  return hits;
}

}  // namespace

std::string text_index_query(const std::vector<TermGroup>& groups, TextFields fields) {
  std::string phrases;
  for (const auto& group : groups) {
    std::string phrase;
    for (const auto& word : group) {
      if (!phrase.empty()) phrase += ' ';
      for (char c : word) {
        if (c == '"') phrase += '"';
        phrase += c;
      }
    }
    phrases += fmt::format("{}\"{}\"", phrases.empty() ? "" : " AND ", phrase);
  }
  if (phrases.empty() || (fields.titles && fields.summaries)) return phrases;
  return fmt::format("{} : ({})", fields.titles ? "title" : "summary", phrases);
}

qarn_core::Result<std::vector<SearchItem>> title_summary_hits(const qarn_core::Db& db, const Scope& scope,
                                                              TextFields fields, const std::vector<TermGroup>& groups,
                                                              std::uint32_t limit) {
  const std::string index_query = text_index_query(groups, fields);
  if (index_query.empty()) return title_summary_hits_unindexed(db, scope, fields, groups, limit);
  return db.with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<std::vector<SearchItem>> {
    const std::int64_t found = QARN_TRY(conn.query_int64(
        "SELECT count(*) FROM (SELECT 1 FROM meeting_text_fts WHERE meeting_text_fts MATCH ?1 LIMIT ?2)",
        {index_query, kSortedCandidates + 1}));
    if (found == 0) return std::vector<SearchItem>{};
    const std::string statement = found > kSortedCandidates ? walked_meetings(fields) : indexed_meetings(fields);
    return hits_of(conn, statement, {scope, index_query}, fields.titles, groups, limit);
  });
}

qarn_core::Result<std::vector<SearchItem>> title_summary_hits_unindexed(const qarn_core::Db& db, const Scope& scope,
                                                                        TextFields fields,
                                                                        const std::vector<TermGroup>& groups,
                                                                        std::uint32_t limit) {
  return db.with_conn([&](qarn_core::Conn& conn) {
    return hits_of(conn, every_meeting(fields), {scope}, fields.titles, groups, limit);
  });
}

}  // namespace qarn_mcp::store::meetings
