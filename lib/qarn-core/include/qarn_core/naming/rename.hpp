// Renames and undo: changing who a speaker is outside the question flow.
// `rename_speaker` names a speaker directly (an existing person, a new one,
// or nobody) through the same core as a naming answer, with the speaker's
// current person as the suggestion; `undo_auto` takes back a name the app
// chose by itself, leaving it as a suggestion. They serve the
// "rename_speaker" and "undo_auto" commands; each is one transaction.
#pragma once

#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/naming/answer.hpp"
#include "qarn_core/voiceprints/vault.hpp"

namespace qarn_core::naming {

inline constexpr std::string_view kNothingToSkip = "There is nothing to skip here.";
inline constexpr std::string_view kOnlyAutoUndone = "Only a name the app chose by itself can be undone.";

// "named", "notAPerson" or "probableWrongName"; `skip` is refused.
Result<AnswerOutcome> rename_speaker(const Db& db, const voiceprints::VoiceVault& vault, const std::string& meeting_id,
                                     const std::string& speaker_key, const Answer& answer, bool force);

// An "owner" or "auto" speaker becomes "suggested" with the same person, and
// the automatic samples taken from it go; confirmed ones stay. The vault is
// not consulted.
Result<void> undo_auto(const Db& db, const voiceprints::VoiceVault& vault, const std::string& meeting_id,
                       const std::string& speaker_key);

}  // namespace qarn_core::naming
