// The steps the meeting views share, in the library's own error type so they
// chain with QARN_TRY; the work routines turn the error into a sentence once.
#pragma once

#include <string>
#include <vector>

#include "corvane/commands/meetings.hpp"

namespace corvane::commands::meetings {

qarn_core::Result<People> people_by_id(const qarn_core::Db& db);

qarn_core::Result<std::vector<dto::SpeakerRef>> resolve_in(const qarn_core::Db& db, const std::string& meeting_id,
                                                           std::vector<dto::SpeakerRef> refs, const People& people,
                                                           const std::vector<qarn_core::repo::WordRow>* words);

}  // namespace corvane::commands::meetings
