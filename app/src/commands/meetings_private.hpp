// The steps the meeting views share, in the library's own error type so they
// chain with QARN_TRY; the work routines turn the error into a sentence once.
// And the entries the module's other files add to its command table.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/commands/meetings.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::commands::meetings {

qarn_core::Result<People> people_by_id(const qarn_core::Db& db);

// The entries of `delete_meeting` (meeting_delete.cpp) and of
// `set_meeting_collection` and `set_collection_agent`
// (meeting_collections.cpp) for `commands()`.
std::vector<Command> deletion_commands();
std::vector<Command> collection_commands();
// `transcribe_again` (meeting_transcribe.cpp).
std::vector<Command> transcribe_commands();
// Whether the files the transcription reads are in the meeting's folder: an
// import's mixed track as its row names it, a recording's microphone or
// system track in either of the forms the recorded road takes. What
// Transcribe again needs, so the page offers it on the same rule.
qarn_core::Result<bool> audio_to_transcribe(const qarn_core::Db& db, const std::filesystem::path& folder,
                                            std::string_view meeting_id, qarn_core::repo::Source source);
// The same for a list row, read only when the row failed: no other is
// transcribed again, and a list of thousands of meetings looks in none of
// their folders.
qarn_core::Result<bool> failed_with_audio(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                                          const qarn_core::repo::MeetingSummary& row);

qarn_core::Result<std::vector<dto::SpeakerRef>> resolve_in(const qarn_core::Db& db, const std::string& meeting_id,
                                                           std::vector<dto::SpeakerRef> refs, const People& people,
                                                           const std::vector<qarn_core::repo::WordRow>* words);

}  // namespace corvane::commands::meetings
