// Which meetings a list or search covers: a time window, a collection with
// everything below it, a person heard there, and whether follow-ups are still
// open. One query reads the window; the other filters apply in memory.
#include "qarn_mcp/store/store.hpp"

namespace qarn_mcp::store {

Result<std::map<std::string, std::string>> CoreStore::person_matches(const std::string& person_id) const {
  return QARN_TRY(db_->with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<std::map<std::string, std::string>> {
    std::map<std::string, std::string> matches;
    QARN_CHECK(conn.each(
        "SELECT meeting_id, MAX(state IN ('owner', 'confirmed')) FROM meeting_speakers WHERE person_id = ?1 "
        "AND state IN ('owner', 'confirmed', 'auto') GROUP BY meeting_id",
        {person_id}, [&](const qarn_core::Row& row) {
          matches.emplace(row.text(0), row.boolean(1) ? "confirmed" : "auto");
        }));
    return matches;
  }));
}

Result<MeetingScope> CoreStore::scoped(const MeetingFilter& filter) const {
  std::optional<std::set<std::string>> collections;
  if (filter.collection) collections = QARN_TRY(collection_and_below(*filter.collection));
  MeetingScope scope;
  if (filter.person) {
    const std::string person_id = QARN_TRY(filter_person(*filter.person));
    scope.person_matches = QARN_TRY(person_matches(person_id));
  }
  scope.open_follow_ups = QARN_TRY(open_follow_up_counts());
  auto window = QARN_TRY(qarn_core::repo::MeetingRepo(*db_).list({.since = filter.since, .until = filter.until}));

  for (auto& meeting : window) {
    if (collections && !(meeting.collection_id && collections->contains(*meeting.collection_id))) continue;
    if (scope.person_matches && !scope.person_matches->contains(meeting.id)) continue;
    if (filter.has_open_follow_ups) {
      auto open = scope.open_follow_ups.find(meeting.id);
      const bool has_open = open != scope.open_follow_ups.end() && open->second > 0;
      if (has_open != *filter.has_open_follow_ups) continue;
    }
    scope.meetings.push_back(std::move(meeting));
  }
  return scope;
}

}  // namespace qarn_mcp::store
