// Unnamed voice identities: a voice nobody has named yet is still recognised
// across meetings as an `identities` row labelled "Unknown-0001" and linked to
// no person. Speaker staging and re-keying mint them for new voices, the voice
// vault for a new voice's first sample, and people deletes for speakers that
// lose their person. The next free label is VoiceVault::next_free_unknown_label_in.
#pragma once

#include <cstdint>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_identity/owner.hpp"

namespace qarn_core::voiceprints {

// Gives the meeting speaker its unnamed identity: the unlinked one it already
// has, whatever `label` is, or a new one under `label`. A label already in use
// is Error::Invalid and nothing is written. Runs in the caller's transaction.
Result<qarn_identity::IdentityRef> mint_identity(Conn& conn, std::string_view label, std::string_view meeting_id,
                                                 std::string_view speaker_key, std::int64_t now);

}  // namespace qarn_core::voiceprints
