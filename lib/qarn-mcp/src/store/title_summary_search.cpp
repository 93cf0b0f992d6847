#include "qarn_mcp/store/title_summary_search.hpp"

#include <fmt/core.h>

#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store::meetings {
namespace {

// A row's hit: its title when titles are searched and it matches, else its
// summary (NULL when summaries are not searched).
std::optional<SearchItem> meeting_hit(const qarn_core::Row& row, bool titles, const std::vector<TermGroup>& groups) {
  SearchItem hit{.meeting_id = row.text(0), .title = row.opt_text(1), .started_at = time::iso(row.int64(3))};
  if (auto title = row.opt_text(1); titles && title) {
    const std::string cleaned = clean(*title);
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

}  // namespace

std::string title_summary_statement(bool summaries) {
  return fmt::format(
      "SELECT id, title, {}, started_at FROM meetings WHERE (?1 IS NULL OR id IN (SELECT value FROM json_each(?1))) "
      "ORDER BY started_at DESC, id DESC",
      summaries ? "summary_md" : "NULL");
}

qarn_core::Result<std::vector<SearchItem>> title_summary_hits(const qarn_core::Db& db, const std::string& statement,
                                                              const std::optional<std::string>& scope, bool titles,
                                                              const std::vector<TermGroup>& groups,
                                                              std::uint32_t limit) {
  return db.with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<std::vector<SearchItem>> {
    std::vector<SearchItem> hits;
    auto stmt = QARN_TRY(conn.prepare(statement));
    QARN_CHECK(stmt.bind({scope}));
    // Newest first, so a broad search stops after reading a few rows.
    while (hits.size() < limit && QARN_TRY(stmt.step()))
      if (auto hit = meeting_hit(stmt.row(), titles, groups)) hits.push_back(std::move(*hit));
    return hits;
  });
}

}  // namespace qarn_mcp::store::meetings
