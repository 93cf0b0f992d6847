// The program's own meeting exports read back as what they hold. Under its
// title each export writes a meta line (the start, then the length and the
// other items), and its tasks as "text (owner), due date" ("text (Q3) ()"
// for a task without an owner whose text ends in parentheses); the
// plain-text and Word exports cut the rest into a summary, a task and a transcript
// part under the headings "SUMMARY", "TASKS" and "TRANSCRIPT" ("Summary",
// "Tasks" and "Transcript" in Word).
#pragma once

#include <optional>
#include <string_view>

#include "qarn_import/model.hpp"

namespace qarn_import::own_export {

// The meta line: a start such as "2026-12-29 09:00", alone or followed by
// `separator` and the other items (" · " in Markdown, ", " elsewhere).
bool meta_line(std::string_view line, std::string_view separator);

// A task as the exports write it after its check box: the owner in the
// last parentheses, none where they are empty, the due date after them
// kept in the text.
ActionItem task(std::string_view written, bool done);

// The plain-text export (`word` no) or the text of the Word export (`word`
// yes) when it holds a summary or tasks, which only a note can carry; none
// for any other text, and for an export that holds only a transcript.
std::optional<Note> parse(std::string_view text, bool word);

// The same export when it holds only a transcript, every line of the
// writers' turn layout a turn of its label; none for any other text.
std::optional<Transcript> parse_transcript(std::string_view text, bool word);

}  // namespace qarn_import::own_export
