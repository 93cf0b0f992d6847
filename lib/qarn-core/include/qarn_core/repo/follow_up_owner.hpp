// Who owns a follow-up: one rule for the window, the MCP tools, the notes
// folder, the exports and Ask. The owner is the person of `owner_person_id`
// when one is set; without one, the name an imported note gave (kept in
// `follow_up_owner_names`, since no person is made for a name read from a
// file). An owner chosen or cleared by hand, through any door, takes the
// place of that name for good, so clearing an owner later never brings the
// imported name back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo::follow_up_owner {

// Joined to `follow_ups f` as `n`.
inline constexpr std::string_view kImportedNameJoin = "LEFT JOIN follow_up_owner_names n ON n.follow_up_id = f.id";
// The imported name as every reader sees it: none once a person owns the
// follow-up.
inline constexpr std::string_view kImportedName = "CASE WHEN f.owner_person_id IS NULL THEN n.name END";

// Every write that sets or clears a follow-up's owner calls this inside its
// transaction. True when an imported name was dropped (what the follow-up
// shows as its owner changed even where the person column did not).
Result<bool> chosen_by_hand(Conn& conn, const std::string& follow_up_id);

// The owner's name as a reader shows it: the person's, through
// `person_name` (which may find nobody, or fail), else the imported name.
template <class PersonName>
auto shown(const std::optional<std::string>& owner_person_id, const std::optional<std::string>& imported_name,
           PersonName&& person_name) -> decltype(person_name(*owner_person_id)) {
  if (owner_person_id) return person_name(*owner_person_id);
  return imported_name;
}

}  // namespace qarn_core::repo::follow_up_owner
