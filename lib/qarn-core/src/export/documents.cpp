// The Markdown and plain-text documents of a meeting.
#include <fmt/format.h>

#include "qarn_core/export/documents.hpp"
#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core::export_ {
namespace {

char box(const ExportTask& task) { return task.done ? 'x' : ' '; }

ExportTask task_as_words(const ExportTask& task) {
  ExportTask words = task;
  words.text = as_words(task.text);
  if (task.owner) words.owner = as_words(*task.owner);
  return words;
}

}  // namespace

std::string to_markdown(const ExportMeeting& meeting) {
  const std::string meta_line = fmt::format("{}", fmt::join(meta(meeting), " \u00B7 "));
  std::string out = fmt::format("# {}\n\n{}\n", as_words(meeting.title), as_words(meta_line));
  if (meeting.summary) out += fmt::format("\n## Summary\n\n{}\n", as_markdown(trim(*meeting.summary)));
  if (!meeting.tasks.empty()) {
    out += "\n## Tasks\n\n";
    for (const auto& task : meeting.tasks) out += fmt::format("- [{}] {}\n", box(task), task_line(task_as_words(task)));
  }
  if (!meeting.turns.empty()) {
    out += "\n## Transcript\n\n";
    // Words escape every star and backslash, so a label never closes its bold early.
    for (const auto& turn : meeting.turns)
      out += fmt::format("**{}** ({}): {}\n\n", as_words(turn.speaker), turn_stamp(turn.start_ms),
                         as_words(trim(turn.text)));
  } else if (meeting.not_transcribed) {
    out += fmt::format("\n## Transcript\n\n{}\n", kNotTranscribed);
  }
  // Exactly one line feed at the end, whatever the last turn ended with.
  std::string ended(trim(out));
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
  } else if (meeting.not_transcribed) {
    out += fmt::format("\nTRANSCRIPT\n\n{}\n", kNotTranscribed);
  }
  return printable(out);
}

}  // namespace qarn_core::export_
