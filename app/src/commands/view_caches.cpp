// The names and meeting details a list of task or follow-up views shows, read once per distinct meeting and person
// for the whole list.
#include "view_caches.hpp"

#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"

namespace corvane::commands {

qarn_core::Result<MeetingShown> ViewCaches::meeting(const std::optional<std::string>& id) {
  if (!id) return MeetingShown{};
  if (auto cached = meetings_.find(*id); cached != meetings_.end()) return cached->second;
  auto stored = QARN_TRY(qarn_core::repo::MeetingRepo(db_).get(*id));
  MeetingShown shown;
  if (stored) {
    shown.title = std::move(stored->title);
    shown.started_at = stored->started_at;
  }
  meetings_.emplace(*id, shown);
  return shown;
}

qarn_core::Result<std::optional<std::string>> ViewCaches::person_name(const std::optional<std::string>& id) {
  if (!id) return std::optional<std::string>();
  if (auto cached = people_.find(*id); cached != people_.end()) return cached->second;
  auto person = QARN_TRY(qarn_core::repo::PeopleRepo(db_).get(*id));
  std::optional<std::string> name;
  if (person) name = person->is_owner ? std::string(kOwnName) : std::move(person->name);
  people_.emplace(*id, name);
  return name;
}

qarn_core::Result<std::optional<std::string>> ViewCaches::owner_name(const std::optional<std::string>& owner_id,
                                                                     const std::optional<std::string>& imported_name) {
  return qarn_core::repo::follow_up_owner::shown(owner_id, imported_name,
                                                 [&](const std::string&) { return person_name(owner_id); });
}

}  // namespace corvane::commands
