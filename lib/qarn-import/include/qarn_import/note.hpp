// Meeting notes in Markdown (and Word documents that read as notes): title,
// start, length, attendees, action items, summary, body, links to related
// files and a transcript in a «## Transcript» section. `has_meeting_cue`
// decides whether a Markdown file without a front-matter "type" is about a
// meeting at all, so that a folder of personal notes does not turn into a
// list of meetings.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "qarn_import/model.hpp"
#include "qarn_import/note_items.hpp"
#include "qarn_import/note_sections.hpp"
#include "qarn_import/note_time.hpp"

namespace qarn_import::note {

// A note, or the reason it is no meeting note (the lower-cased front-matter
// "type" of another kind of page).
using NoteOrRefusal = std::variant<Note, NotAMeeting>;

NoteOrRefusal parse_note(std::string_view name, std::string_view text);
bool has_meeting_cue(std::string_view name, std::string_view text);

}  // namespace qarn_import::note
