// The speaker row an answer, a rename or an undo works on, which must exist.
#pragma once

#include <string>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/speakers.hpp"

namespace qarn_core::naming {

// Error::NotFound "speaker {key} of {meeting}" when there is no such row.
Result<repo::SpeakerRow> speaker_in(Conn& conn, const std::string& meeting_id, const std::string& speaker_key);

}  // namespace qarn_core::naming
