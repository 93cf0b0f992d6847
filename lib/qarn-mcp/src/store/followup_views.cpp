#include "qarn_mcp/store/followup_views.hpp"

#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_mcp/store/local_due.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store::followups {
namespace {

// The owner person's name; without one, the name an imported note gave.
std::optional<std::string> owner_name(const std::optional<std::string>& owner_id,
                                      const std::optional<std::string>& imported_name, const PeopleMap& people) {
  return qarn_core::repo::follow_up_owner::shown(
      owner_id, imported_name, [&](const std::string& id) -> std::optional<std::string> {
        auto person = people.find(id);
        if (person == people.end()) return std::nullopt;
        return person->second.name;
      });
}

// The three due members, the same in both records.
struct DueTexts {
  std::optional<std::string> due;
  bool all_day = false;
  std::optional<std::string> local;
};

DueTexts due_texts(const std::optional<std::int64_t>& due_at, bool all_day) {
  if (!due_at) return {};
  return {time::iso(*due_at), all_day, tasks::due_local(*due_at, all_day)};
}

}  // namespace

FollowUpListItem list_item(const FollowUpRow& row, const PeopleMap& people) {
  auto due = due_texts(row.due_at, row.due_all_day);
  return {
      .id = row.id,
      .text = row.text,
      .state = row.state,
      .owner = owner_name(row.owner_person_id, row.owner_name, people),
      .owner_person_id = row.owner_person_id,
      .due = std::move(due.due),
      .due_all_day = due.all_day,
      .due_local = std::move(due.local),
      .source_ms = row.source_ms,
      .meeting_id = row.meeting_id,
      .meeting_title = row.meeting_title,
      .meeting_started_at = time::iso_or_none(row.meeting_started_at),
      .external_ref = row.external_ref,
      .created_by = row.created_by,
      .created_at = time::iso_or_none(row.created_at),
      .updated_at = time::iso_or_none(row.updated_at),
  };
}

FollowUpView follow_up_view(const qarn_core::repo::FollowUp& follow_up, const PeopleMap& people, bool all_day) {
  auto due = due_texts(follow_up.due_at, all_day);
  return {
      .id = follow_up.id,
      .text = follow_up.text,
      .owner_person_id = follow_up.owner_person_id,
      .owner = owner_name(follow_up.owner_person_id, follow_up.owner_name, people),
      .due = std::move(due.due),
      .due_all_day = due.all_day,
      .due_local = std::move(due.local),
      .source_ms = follow_up.source_ms,
      .state = std::string(follow_up.state.text()),
      .external_ref = follow_up.external_ref,
      .created_by = follow_up.created_by,
  };
}

}  // namespace qarn_mcp::store::followups
