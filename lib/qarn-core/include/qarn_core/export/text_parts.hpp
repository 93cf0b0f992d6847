// The small pieces every exported document is made of, shared by the text
// formats, the Word document and the tasks CSV, and by the notes folder's
// pages for outside text in Markdown: local times, due dates, the meta
// line's items, summary lines cleaned of Markdown, a task as one line, a
// turn's time stamp, and text made printable or written as words. All are
// pure and cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/export/meeting.hpp"
#include "qarn_core/time/local_dates.hpp"

namespace qarn_core::export_ {

// The instant (Unix ms, rounded down to whole seconds) in the process's local
// zone, formatted with the strftime `pattern`; empty outside the calendar.
std::string local(std::int64_t ms, std::string_view pattern);

// A due date as documents show it: the local date alone when all-day or at
// local midnight, else date and "%H:%M". None without a due date.
std::optional<std::string> due_text(const std::optional<repo::Due>& due);

// The meta line's items: the start, the duration ("42 min", "1 h 5 min"),
// the collection, the format label and the tags ("#team #q1"), each when
// present; the start always.
std::vector<std::string> meta(const ExportMeeting& meeting);

// The Markdown summary as plain lines, empty ones kept: each trimmed, heading
// marks dropped, "* " bullets written "- ", "**" and backticks removed.
std::vector<std::string> plain_lines(std::string_view markdown);

// "text (owner), due date", each part when present; without check box. A
// task without an owner whose text ends in parentheses is written
// "text (...) ()", so that no reader takes the text's own for the owner.
std::string task_line(const ExportTask& task);

// A turn's start as "m:ss" below an hour, else "h:mm:ss"; negative is 0.
std::string turn_stamp(std::int64_t start_ms);

// The text without its control characters but tab and line feed: a stored
// bell or escape sequence from an older library or another device would ring
// or recolour a terminal that prints the document.
std::string printable(std::string_view text);

// "&", "<" and ">" as character references, so that no HTML reads markup in
// the text.
std::string markup_escaped(std::string_view text);

// Outside text (a title, a name, a task, a turn) as words in a Markdown
// document, the export's and the notes folder's, so that every Markdown
// reader shows the words as said: printable, what HTML would read as markup
// written as references, and a backslash before every other character
// CommonMark reads as markup in running text (the backslash itself, "`",
// "*", "_", the brackets, and "~" and "|" of its common extensions), before
// a mark that would make a line a heading, a list item or an underline, and
// before "@", the ":" of "://" and the "." of "www.", so that no address
// renderers link by themselves forms. A quote's ">" is a reference already.
std::string as_words(std::string_view text);

// The program's own Markdown (a summary) kept with its headings, lists and
// links, as many viewers would render it, but printable, with its HTML
// written as references, a link, image or reference definition whose address
// has a scheme other than http, https and mailto written as words, and a
// code fence left open closed at its end, so that what follows the summary
// in the document stays as it is.
std::string as_markdown(std::string_view text);

}  // namespace qarn_core::export_
