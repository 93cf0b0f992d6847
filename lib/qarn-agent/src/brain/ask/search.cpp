// Ask's full-text query. The limit is one of two constants written into the
// statement text; only the expression and the meeting id are bound. Turns
// rank as the search's do (`hit_rank`), so one huge turn costs no more here.
#include "qarn_agent/brain/ask/search.hpp"

#include <fmt/format.h>

namespace qarn_agent::brain::ask {
namespace {

constexpr std::string_view kLibraryQuery =
    "SELECT meeting_id, turn_id FROM transcript_fts WHERE transcript_fts MATCH ?1 "
    "ORDER BY hit_rank(transcript_fts), turn_id LIMIT ";
constexpr std::string_view kMeetingQuery =
    "SELECT meeting_id, turn_id FROM transcript_fts WHERE transcript_fts MATCH ?1 AND meeting_id = ?2 "
    "ORDER BY hit_rank(transcript_fts), turn_id LIMIT ";

}  // namespace

qarn_core::Result<std::vector<Hit>> search(const qarn_core::Db& db, std::string_view expression,
                                           const std::optional<std::string>& meeting_id, std::uint32_t limit) {
  const auto sql = fmt::format("{}{}", meeting_id ? kMeetingQuery : kLibraryQuery, limit);
  const auto to_hit = [](const qarn_core::Row& row) { return Hit{row.text(0), row.text(1)}; };
  return db.with_conn([&](qarn_core::Conn& conn) {
    if (meeting_id) return conn.query_all(sql, {expression, *meeting_id}, to_hit);
    return conn.query_all(sql, {expression}, to_hit);
  });
}

}  // namespace qarn_agent::brain::ask
