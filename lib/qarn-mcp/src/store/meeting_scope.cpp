// Which meetings a list or search covers: a time window, a collection with
// everything below it, a person heard there, and whether follow-ups are still
// open. The collection and the person are resolved first; the filters, the
// order and the limit then make one query, so a call reads the meetings it
// returns and no others.
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/store.hpp"

namespace qarn_mcp::store {
namespace {

// A person is heard in a meeting where a speaker is them in one of these
// states; owner and confirmed make the match "confirmed", auto alone "auto".
constexpr std::string_view kHeard = "state IN ('owner', 'confirmed', 'auto')";
constexpr std::string_view kConfirmed = "state IN ('owner', 'confirmed')";

// A meeting's open follow-ups, found through their meeting: the unary plus
// keeps SQLite from reading every open follow-up through the state index.
constexpr std::string_view kOpenFollowUps = "FROM follow_ups f WHERE f.meeting_id = m.id AND +f.state = 'open'";

// The meetings `m` a filter keeps, newest first (equal starts larger id
// first), with `columns`. Parameters: ?1 since, ?2 until, ?3 the collection
// ids as a JSON array, ?4 the person's id, ?5 whether open follow-ups are
// wanted, ?6 the limit (negative for none). Only the filters given are in
// the text, and none of them offers SQLite another index than the one on
// the start, so it walks the meetings newest first, tests each one, and
// stops at the limit instead of gathering and sorting every meeting that
// passes.
std::string scope_sql(const ScopeFilter& filter, std::string_view columns) {
  std::string sql = fmt::format("SELECT {} FROM meetings m WHERE 1 = 1", columns);
  if (filter.since) sql += " AND m.started_at >= ?1";
  if (filter.until) sql += " AND m.started_at < ?2";
  if (filter.collection_ids) sql += " AND +m.collection_id IN (SELECT value FROM json_each(?3))";
  if (filter.person_id)
    sql += fmt::format(
        " AND EXISTS (SELECT 1 FROM meeting_speakers s WHERE s.meeting_id = m.id AND s.person_id = ?4 AND s.{})",
        kHeard);
  if (filter.has_open_follow_ups) sql += fmt::format(" AND EXISTS (SELECT 1 {}) = ?5", kOpenFollowUps);
  return sql + " ORDER BY m.started_at DESC, m.id DESC LIMIT ?6";
}

// `sql` holds the text of scope_sql.
qarn_core::Result<qarn_core::Stmt> scope_statement(qarn_core::Conn& conn, const ScopeFilter& filter,
                                                   const std::string& sql, std::int64_t limit) {
  auto stmt = QARN_TRY(conn.prepare(sql));
  QARN_CHECK(stmt.bind({filter.since, filter.until, filter.collection_ids, filter.person_id,
                        filter.has_open_follow_ups, limit}));
  return stmt;
}

std::string match_text(bool confirmed) { return confirmed ? "confirmed" : "auto"; }

}  // namespace

Result<std::map<std::string, std::string>> CoreStore::person_matches(const std::string& person_id) const {
  return QARN_TRY(db_->with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<std::map<std::string, std::string>> {
    std::map<std::string, std::string> matches;
    QARN_CHECK(conn.each(fmt::format("SELECT meeting_id, MAX({}) FROM meeting_speakers WHERE person_id = ?1 AND {} "
                                     "GROUP BY meeting_id",
                                     kConfirmed, kHeard),
                         {person_id},
                         [&](const qarn_core::Row& row) { matches.emplace(row.text(0), match_text(row.boolean(1))); }));
    return matches;
  }));
}

Result<std::optional<std::string>> CoreStore::person_match(const std::string& person_id,
                                                           const std::string& meeting_id) const {
  auto confirmed = QARN_TRY(db_->with_conn([&](qarn_core::Conn& conn) {
    return conn.query_opt(fmt::format("SELECT MAX({}) FROM meeting_speakers WHERE meeting_id = ?1 AND "
                                      "person_id = ?2 AND {}",
                                      kConfirmed, kHeard),
                          {meeting_id, person_id}, [](const qarn_core::Row& row) { return row.opt_int64(0); });
  }));
  if (!confirmed || !*confirmed) return std::nullopt;
  return match_text(**confirmed != 0);
}

Result<ScopeFilter> CoreStore::scope_filter(const MeetingFilter& filter, std::string_view narrowed) const {
  ScopeFilter scope{.since = filter.since, .until = filter.until, .has_open_follow_ups = filter.has_open_follow_ups};
  if (filter.collection) {
    const auto ids = QARN_TRY(collection_and_below(*filter.collection));
    try {
      scope.collection_ids = nlohmann::json(ids).dump();
    } catch (const nlohmann::json::exception& error) {
      return std::unexpected(
          StoreError::failed(fmt::format("The {} could not be narrowed: {}.", narrowed, error.what())));
    }
  }
  if (filter.person) scope.person_id = QARN_TRY(filter_person(*filter.person));
  return scope;
}

Result<std::vector<ScopedMeeting>> CoreStore::scoped(const MeetingFilter& filter) const {
  const ScopeFilter scope = QARN_TRY(scope_filter(filter, "meeting list"));
  // Each meeting's open follow-ups, and how the person was heard there.
  const std::string columns = fmt::format(
      "{}, (SELECT COUNT(*) {}), "
      "(SELECT MAX({}) FROM meeting_speakers s WHERE s.meeting_id = m.id AND s.person_id = ?4 AND s.{})",
      qarn_core::repo::kMeetingColumns, kOpenFollowUps, kConfirmed, kHeard);
  return QARN_TRY(db_->with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<std::vector<ScopedMeeting>> {
    auto stmt = QARN_TRY(scope_statement(conn, scope, scope_sql(scope, columns), filter.limit));
    std::vector<ScopedMeeting> meetings;
    while (QARN_TRY(stmt.step())) {
      const auto row = stmt.row();
      // Read before the record is built: a failure inside its braces would
      // leak the members already made (g++ 12).
      auto meeting = QARN_TRY(qarn_core::repo::meeting_from_row(row));
      ScopedMeeting scoped{.meeting = std::move(meeting), .open_follow_ups = static_cast<std::uint32_t>(row.int64(13))};
      if (scope.person_id) scoped.person_match = match_text(row.boolean(14));
      meetings.push_back(std::move(scoped));
    }
    return meetings;
  }));
}

Result<std::string> CoreStore::scope_ids(const ScopeFilter& filter) const {
  return QARN_TRY(db_->with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<std::string> {
    const std::string sql = fmt::format("SELECT json_group_array(id) FROM ({})", scope_sql(filter, "m.id"));
    auto stmt = QARN_TRY(scope_statement(conn, filter, sql, -1));
    QARN_CHECK(stmt.step());
    return stmt.row().text(0);
  }));
}

}  // namespace qarn_mcp::store
