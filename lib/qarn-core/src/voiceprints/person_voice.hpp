// Whether a person keeps voice data: the one consent rule every voice write
// honours. Shared by the vault's store checks and its upkeep.
#pragma once

#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::voiceprints {

// The person's `keep_voice`; Error::NotFound "person {id}" when there is no
// such person.
Result<bool> person_keeps_voice_in(Conn& conn, std::string_view person_id);

}  // namespace qarn_core::voiceprints
