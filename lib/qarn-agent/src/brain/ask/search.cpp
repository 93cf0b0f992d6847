// Ask's full-text query. The limit is one of two constants written into the
// statement text, as is the index the expression is searched in; only the
// expression and the meeting id are bound. Turns
// rank as the search's do (`hit_rank`), so one huge turn costs no more here.
#include "qarn_agent/brain/ask/search.hpp"

#include <fmt/format.h>

#include "qarn_core/repo/transcript.hpp"

namespace qarn_agent::brain::ask {
namespace {

// {0} is the index searched, {1} the limit.
constexpr std::string_view kLibraryQuery =
    "SELECT meeting_id, turn_id FROM {0} WHERE {0} MATCH ?1 ORDER BY hit_rank({0}), turn_id LIMIT {1}";
constexpr std::string_view kMeetingQuery =
    "SELECT meeting_id, turn_id FROM {0} WHERE {0} MATCH ?1 AND meeting_id = ?2 "
    "ORDER BY hit_rank({0}), turn_id LIMIT {1}";

}  // namespace

qarn_core::Result<std::vector<Hit>> search(const qarn_core::Db& db, std::string_view expression,
                                           const std::optional<std::string>& meeting_id, std::uint32_t limit) {
  const auto sql = fmt::format(fmt::runtime(meeting_id ? kMeetingQuery : kLibraryQuery),
                               qarn_core::repo::kSearchIndex, limit);
  const auto to_hit = [](const qarn_core::Row& row) { return Hit{row.text(0), row.text(1)}; };
  return db.with_conn([&](qarn_core::Conn& conn) {
    if (meeting_id) return conn.query_all(sql, {expression, *meeting_id}, to_hit);
    return conn.query_all(sql, {expression}, to_hit);
  });
}

}  // namespace qarn_agent::brain::ask
