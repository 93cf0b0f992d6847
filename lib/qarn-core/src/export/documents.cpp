// The Markdown and plain-text documents of a meeting.
#include <fmt/format.h>

#include "qarn_core/export/documents.hpp"
#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core::export_ {
namespace {

char box(const ExportTask& task) { return task.done ? 'x' : ' '; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// A title, a name, a task or a turn as words in a Markdown document: what
// HTML would read as markup written as references, and a mark that would
// make a line a heading, a list item or a rule escaped. A quote's ">" is a
// reference already; a backslash that would escape what follows it is
// itself escaped.
std::string as_words(std::string_view text) {
  const std::string escaped = markup_escaped(text);
  std::string out;
  out.reserve(escaped.size() + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (line_start && c != ' ') {
      line_start = false;
      if (c == '#' || c == '*' || c == '-' || c == '+' || c == '=') {
        out += '\\';
      } else if (is_digit(c)) {
        // "1." or "12)" would begin a numbered list: the mark is escaped.
        std::size_t end = i;
        while (end < escaped.size() && is_digit(escaped[end])) ++end;
        if (end < escaped.size() && (escaped[end] == '.' || escaped[end] == ')')) {
          out.append(escaped, i, end - i);
          out += '\\';
          i = end - 1;
          continue;
        }
      }
    }
    out += c;
    if (c == '\\' && i + 1 < escaped.size() && is_ascii_punctuation(escaped[i + 1])) out += '\\';
    if (c == '\n') line_start = true;
  }
  return out;
}

ExportTask as_words(const ExportTask& task) {
  ExportTask words = task;
  words.text = as_words(task.text);
  if (task.owner) words.owner = as_words(*task.owner);
  return words;
}

}  // namespace

// The summary is the app's Markdown and keeps its headings and lists; only
// HTML in it is written as references, as many viewers would render it.
std::string to_markdown(const ExportMeeting& meeting) {
  const std::string meta_line = fmt::format("{}", fmt::join(meta(meeting), " \u00B7 "));
  std::string out = fmt::format("# {}\n\n{}\n", as_words(meeting.title), as_words(meta_line));
  if (meeting.summary) out += fmt::format("\n## Summary\n\n{}\n", markup_escaped(trim(*meeting.summary)));
  if (!meeting.tasks.empty()) {
    out += "\n## Tasks\n\n";
    for (const auto& task : meeting.tasks) out += fmt::format("- [{}] {}\n", box(task), task_line(as_words(task)));
  }
  if (!meeting.turns.empty()) {
    out += "\n## Transcript\n\n";
    for (const auto& turn : meeting.turns)
      out += fmt::format("**{}** ({}): {}\n\n", as_words(turn.speaker), turn_stamp(turn.start_ms),
                         as_words(trim(turn.text)));
  }
  // Exactly one line feed at the end, whatever the last turn ended with
  // (a control left out there may have stood after its white space).
  std::string ended(trim(printable(out)));
  ended += '\n';
  return ended;
}

std::string to_text(const ExportMeeting& meeting) {
  std::string out = fmt::format("{}\n{}\n", meeting.title, fmt::join(meta(meeting), ", "));
  if (meeting.summary) {
    out += "\nSUMMARY\n\n";
    for (const auto& line : plain_lines(*meeting.summary)) out += line + '\n';
  }
  if (!meeting.tasks.empty()) {
    out += "\nTASKS\n\n";
    for (const auto& task : meeting.tasks) out += fmt::format("[{}] {}\n", box(task), task_line(task));
  }
  if (!meeting.turns.empty()) {
    out += "\nTRANSCRIPT\n\n";
    for (const auto& turn : meeting.turns)
      out += fmt::format("{} ({}): {}\n", turn.speaker, turn_stamp(turn.start_ms), trim(turn.text));
  }
  return printable(out);
}

}  // namespace qarn_core::export_
