// Reading people for agents: the people list and a person's page with the
// meetings they were heard in (and how sure that is), the facts recorded
// about them and the follow-ups they own.
#include <map>

#include "qarn_core/naming/views.hpp"
#include "qarn_core/repo/facts.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/speaker_names.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store {
namespace {

// Open commitments first, then the most recently changed.
constexpr std::string_view kCommitments =
    " AND f.owner_person_id = ? ORDER BY f.state <> 'open', COALESCE(f.updated_at, f.created_at) DESC, f.id DESC"
    " LIMIT ?";
constexpr std::int64_t kMaxCommitments = 100;

}  // namespace

Result<std::vector<PersonItem>> CoreStore::list_people(std::string_view query) const {
  std::vector<PersonItem> out;
  for (const auto& summary : QARN_TRY(qarn_core::naming::views::list_people(*db_, query)))
    out.push_back(person_item(summary));
  return out;
}

Result<PersonView> CoreStore::get_person(std::string_view person_id) const {
  const std::string id = normalize_id(person_id);
  auto detail = qarn_core::naming::views::person_detail(*db_, id);
  if (!detail) {
    if (detail.error().kind() == qarn_core::Error::Kind::NotFound) return std::unexpected(person_not_found(id));
    return std::unexpected(StoreError(detail.error()));
  }
  const auto matches = QARN_TRY(person_matches(id));

  PersonView view{.person = person_item(detail->summary), .talk_ms = detail->summary.talk_ms};
  for (const auto& meeting : detail->meetings) {
    auto match = matches.find(meeting.id);
    view.meetings.push_back({.id = meeting.id,
                             .title = meeting.title,
                             .started_at = time::iso(meeting.started_at),
                             .talk_ms = meeting.talk_ms,
                             .person_match = match == matches.end() ? "suggested" : match->second});
  }

  const qarn_core::repo::MeetingRepo meetings(*db_);
  std::map<std::string, std::optional<qarn_core::repo::Meeting>> fact_meetings;
  for (const auto& fact : QARN_TRY(qarn_core::repo::FactRepo(*db_).for_person(id, false))) {
    FactView fact_view{.id = fact.id,
                       .text = fact.text,
                       .meeting_id = fact.meeting_id,
                       .source_ms = fact.source_ms,
                       .state = std::string(fact.state.text()),
                       .created_by = fact.created_by,
                       .created_at = time::iso_or_none(fact.created_at)};
    if (fact.meeting_id) {
      auto known = fact_meetings.find(*fact.meeting_id);
      if (known == fact_meetings.end())
        known = fact_meetings.emplace(*fact.meeting_id, QARN_TRY(meetings.get(*fact.meeting_id))).first;
      if (const auto& meeting = known->second) {
        fact_view.meeting_title = meeting->title;
        fact_view.meeting_started_at = time::iso(meeting->started_at);
      }
    }
    view.facts.push_back(std::move(fact_view));
  }
  view.commitments = QARN_TRY(follow_ups_where(kCommitments, {id, kMaxCommitments}));
  return view;
}

}  // namespace qarn_mcp::store
