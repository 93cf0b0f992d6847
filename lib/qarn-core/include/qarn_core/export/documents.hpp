// A meeting as a Markdown or plain-text document: the title, the meta line,
// the summary, the tasks with their check boxes and the transcript with a
// time stamp per turn. Pure functions of the gathered meeting.
#pragma once

#include <string>

#include "qarn_core/export/meeting.hpp"

namespace qarn_core::export_ {

// Sections "## Summary", "## Tasks" and "## Transcript" when not empty;
// speakers in bold; ends with exactly one line feed.
std::string to_markdown(const ExportMeeting& meeting);

// Sections "SUMMARY", "TASKS" and "TRANSCRIPT" when not empty; the summary
// cleaned of Markdown line by line.
std::string to_text(const ExportMeeting& meeting);

}  // namespace qarn_core::export_
