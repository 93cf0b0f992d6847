#include "qarn_import/own_export.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "qarn_import/note_time.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/timing.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_import::own_export {
namespace {

// "2026-12-29 09:00"
constexpr std::size_t kStartChars = 16;
// What the exports write in place of the turns of a meeting still to be
// transcribed.
constexpr std::string_view kNotTranscribedYet = "This meeting is not transcribed yet.";

bool export_blank(std::string_view line) { return uni::trim(line).empty(); }

// A turn as the text and Word exports write it: "Label (m:ss): " or
// "Label (h:mm:ss): " with the text after it.
bool stamped_turn(std::string_view line) {
  for (auto open = line.find(" ("); open != std::string_view::npos; open = line.find(" (", open + 2)) {
    const std::string_view rest = line.substr(open + 2);
    const auto close = rest.find("): ");
    const auto end_of_line = rest.find(')');
    if (close == std::string_view::npos || end_of_line != close) continue;
    const std::string_view stamp = rest.substr(0, close);
    if (stamp.find(':') != std::string_view::npos &&
        stamp.find_first_not_of("0123456789:") == std::string_view::npos && time::parse_clock(stamp))
      return true;
  }
  return false;
}

// "[ ] " or "[x] " and the task after it.
std::optional<ActionItem> boxed_task(std::string_view line) {
  if (line.size() < 4 || line[0] != '[' || line[2] != ']' || line[3] != ' ') return std::nullopt;
  if (line[1] != ' ' && line[1] != 'x') return std::nullopt;
  return task(line.substr(4), line[1] == 'x');
}

// ", due 2026-12-30" or ", due 2026-12-30 10:00" at the end: where it starts.
std::optional<std::size_t> due_at(std::string_view text) {
  const auto at = text.rfind(", due ");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view due = text.substr(at + 6);
  if (!time::parse_date_prefix(due)) return std::nullopt;
  if (due.size() == 10) return at;
  if (due.size() == kStartChars && due[10] == ' ' && time::parse_clock(due.substr(11))) return at;
  return std::nullopt;
}

// The opening parenthesis that the ")" ending `text` closes.
std::optional<std::size_t> last_parentheses(std::string_view text) {
  if (!text.ends_with(')')) return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) return i;
  }
  return std::nullopt;
}

// Which line each part of the plain-text or Word layout starts at: its
// heading. Every line after the title and meta line lies in one part.
struct ExportParts {
  std::optional<std::size_t> summary, tasks, transcript;
};

class ExportLayout {
 public:
  ExportLayout(std::vector<std::string_view> lines, bool word) : lines_(std::move(lines)), word_(word) {}

  // The meta line, the second line, is the caller's to have found.
  std::optional<ExportParts> parts() const {
    if (lines_.size() < 3) return std::nullopt;
    // In plain text an empty line stands before and after each heading; the
    // Word text has no empty lines.
    const std::size_t first = word_ ? 2 : 3;
    if (!word_ && !export_blank(lines_[2])) return std::nullopt;
    ExportParts found;
    found.transcript = transcript_heading();
    const std::size_t notes_end = found.transcript.value_or(lines_.size());
    found.tasks = tasks_heading(notes_end);
    if (heading(first, "SUMMARY", "Summary")) found.summary = first;
    const std::size_t opening = found.summary ? first : found.tasks ? *found.tasks : notes_end;
    if (opening != first) return std::nullopt;
    return found;
  }

  // The lines of the part whose heading is at `heading`, up to `end`.
  std::vector<std::string_view> part(std::size_t heading, std::size_t end) const {
    const std::size_t from = std::min(heading + (word_ ? 1 : 2), end);
    if (!word_ && end > from && export_blank(lines_[end - 1])) --end;
    return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.begin() + static_cast<std::ptrdiff_t>(end)};
  }

  const std::vector<std::string_view>& lines() const { return lines_; }

 private:
  bool heading(std::size_t k, std::string_view in_text, std::string_view in_word) const {
    if (k >= lines_.size() || lines_[k] != (word_ ? in_word : in_text)) return false;
    return word_ || (k > 0 && export_blank(lines_[k - 1]) && (k + 1 == lines_.size() || export_blank(lines_[k + 1])));
  }

  // The first transcript heading with turns, or the note of a transcript
  // still to come, after it.
  std::optional<std::size_t> transcript_heading() const {
    for (std::size_t k = 2; k < lines_.size(); ++k) {
      if (!heading(k, "TRANSCRIPT", "Transcript")) continue;
      auto next = std::find_if(lines_.begin() + static_cast<std::ptrdiff_t>(k) + 1, lines_.end(),
                               [](std::string_view l) { return !export_blank(l); });
      if (next == lines_.end() || *next == kNotTranscribedYet || stamped_turn(*next)) return k;
    }
    return std::nullopt;
  }

  // The last task heading before `end` with only tasks after it: a summary
  // may hold a line of the same word.
  std::optional<std::size_t> tasks_heading(std::size_t end) const {
    for (std::size_t k = end; k-- > 2;) {
      if (heading(k, "TASKS", "Tasks")) return k;
      if (!export_blank(lines_[k]) && !boxed_task(lines_[k])) return std::nullopt;
    }
    return std::nullopt;
  }

  std::vector<std::string_view> lines_;
  bool word_;
};

// The summary's lines; in Word each is a paragraph of its own, and stays one.
std::string summary_text(const std::vector<std::string_view>& lines, bool word) {
  std::string out;
  for (auto line : lines) {
    if (!out.empty()) out += word ? "\n\n" : "\n";
    out.append(uni::trim_end(line));
  }
  return std::string(uni::trim(out));
}

std::optional<Transcript> transcript_part(const std::vector<std::string_view>& lines, const Note& note, bool word) {
  std::string text;
  for (auto line : lines) {
    if (!text.empty()) text += '\n';
    text.append(line);
  }
  text::Scan scan = text::scan(text, false);
  if (scan.turn_lines == 0) return std::nullopt;
  Transcript t;
  t.turns = std::move(scan.turns);
  t.title = note.title;
  t.when = note.when;
  t.duration_ms = note.duration_ms;
  t.format = word ? Format::Docx : Format::Text;
  timing::finish_timing(t);
  return t;
}

}  // namespace

bool meta_line(std::string_view line, std::string_view separator) {
  line = uni::trim(line);
  if (line.size() < kStartChars || !time::parse_date_prefix(line)) return false;
  if (!note::header_time(line.substr(0, kStartChars), std::nullopt)) return false;
  const std::string_view rest = line.substr(kStartChars);
  return rest.empty() || rest.starts_with(separator);
}

ActionItem task(std::string_view written, bool done) {
  std::string_view text = uni::trim(written);
  std::string_view due;
  if (auto at = due_at(text)) {
    due = text.substr(*at);
    text = text.substr(0, *at);
  }
  ActionItem item;
  item.done = done;
  if (auto open = last_parentheses(text); open && *open > 0) {
    const std::string_view owner = uni::trim(text.substr(*open + 1, text.size() - *open - 2));
    const std::string_view before = uni::trim(text.substr(0, *open));
    if (!owner.empty() && !before.empty()) {
      item.owner = Named{std::string(owner)};
      text = before;
    }
  }
  item.text = std::string(text);
  item.text.append(due);
  return item;
}

namespace {

// Whether the meta line stands where the layout puts it, looked at before
// the whole text is cut into lines.
bool meta_line_second(std::string_view text, bool word) {
  uni::LineWalker walker(text);
  std::optional<std::string_view> line;
  for (int k = 0; k < 2; ++k) {
    do line = walker.next();
    while (word && line && export_blank(*line));
    if (!line) return false;
  }
  return meta_line(*line, ", ");
}

}  // namespace

std::optional<Note> parse(std::string_view text, bool word) {
  if (!meta_line_second(text, word)) return std::nullopt;
  std::vector<std::string_view> lines = uni::split_lines(text);
  if (word) std::erase_if(lines, export_blank);
  const ExportLayout layout(std::move(lines), word);
  const auto parts = layout.parts();
  if (!parts || (!parts->summary && !parts->tasks)) return std::nullopt;

  Note note;
  note.title = text::title_from(uni::trim(layout.lines()[0]));
  const std::string_view meta = layout.lines()[1];
  note.when = note::header_time(meta, std::nullopt);
  note.duration_ms = note::header_minutes(meta);
  const std::size_t end = layout.lines().size();
  const std::size_t notes_end = parts->transcript.value_or(end);
  if (parts->summary) note.body = summary_text(layout.part(*parts->summary, parts->tasks.value_or(notes_end)), word);
  if (parts->tasks) {
    for (auto line : layout.part(*parts->tasks, notes_end))
      if (auto item = boxed_task(line); item && !item->text.empty()) note.action_items.push_back(std::move(*item));
  }
  if (parts->transcript) note.transcript = transcript_part(layout.part(*parts->transcript, end), note, word);
  return note;
}

}  // namespace qarn_import::own_export
