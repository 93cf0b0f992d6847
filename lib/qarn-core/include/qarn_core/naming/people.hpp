// People edits, merges and deletes. Each is one transaction that keeps the
// voice data, the speakers of every meeting, the naming questions, the
// identity changes and the person's facts and tasks consistent with it:
//
// - `update_person` applies the user's edit of a person;
// - `merge_people` folds one person into another, who takes over everything
//   the dropped person was named, suggested or recorded as;
// - `delete_person` removes a person; the speakers that were theirs become
//   anonymous voices again, each with a fresh "Unknown-" identity.
//
// The "update_person", "merge_people" and "delete_person" commands call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/voiceprints/vault.hpp"

namespace qarn_core::naming {

inline constexpr std::string_view kNeedsName = "A person needs a name.";
inline constexpr std::string_view kPickTwoPeople = "Pick two different people.";
inline constexpr std::string_view kCannotMergeYourself = "You cannot merge yourself into somebody else.";
inline constexpr std::string_view kStillOwesTasks =
    "This person still owes you open tasks. Give them to somebody else or close them first.";

// The user's edit of a person: an absent field stays as stored. Texts are
// trimmed; a blank role, organisation or consent note clears it, a blank
// name is refused.
struct PersonPatch {
  std::optional<std::string> name;
  std::optional<std::string> role;
  std::optional<std::string> org;
  std::optional<std::string> consent_note;
  std::optional<bool> keep_voice;

  friend bool operator==(const PersonPatch&, const PersonPatch&) = default;
};

// Reads {"name", "role", "org", "consentNote", "keepVoice"} (each optional,
// null meaning absent, other keys ignored) or the array of those five values
// in this order. A key given twice, a value of the wrong type or any other
// shape is Error::Json.
Result<PersonPatch> person_patch_from_json(std::string_view json);

// Gives the person as stored after the edit. Every edit, an empty one
// included, stamps `updated_at` and clears `updated_by` (the agent that last
// changed role or organisation). Switching "keepVoice" off deletes the
// person's voice data.
Result<repo::Person> update_person(const Db& db, const voiceprints::VoiceVault& vault, const std::string& person_id,
                                  const PersonPatch& patch);

// Folds `drop_id` into `keep_id`: speakers, question guesses, identity
// changes, identities, voice samples, facts and tasks move to the kept
// person, who keeps their own name, consent note and colour and takes the
// dropped person's role and organisation where they have none. The merged
// person keeps voice data only when both did. The user's own person may take
// somebody in but never be dropped.
Result<void> merge_people(const Db& db, const voiceprints::VoiceVault& vault, const std::string& keep_id,
                          const std::string& drop_id);

// Removes the person, their voice data, facts and the identity changes that
// named them. Their speakers become "unknown", each under a new "Unknown-"
// identity; speakers of somebody else that only carried one of their
// identities lose that link. Their former identities stay as unnamed voices.
// Tasks: a person who still owes the user open tasks is not deleted (a task
// they owed must never turn into the user's own); closed tasks they owed go
// with them, and the user's tasks for them stay, for nobody in particular.
Result<void> delete_person(const Db& db, const voiceprints::VoiceVault& vault, const std::string& person_id);

}  // namespace qarn_core::naming
