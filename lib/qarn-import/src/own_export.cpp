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
// "Label (h:mm:ss): " with the text after it, read as the transcript reads it.
bool stamped_turn(std::string_view line) {
  return text::writer_turn(uni::trim(line), text::StampedLabels::OwnText).has_value();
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
    found.transcript = transcript_heading(last_task_list());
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

  // The first line after line `k` that is not blank.
  std::optional<std::string_view> filled_after(std::size_t k) const {
    const auto next = std::find_if(lines_.begin() + static_cast<std::ptrdiff_t>(k) + 1, lines_.end(),
                                   [](std::string_view l) { return !export_blank(l); });
    if (next == lines_.end()) return std::nullopt;
    return *next;
  }

  // Where the tasks, which stand after the summary, begin: the last task
  // heading with a task after it, or the line after the meta line.
  std::size_t last_task_list() const {
    for (std::size_t k = lines_.size(); k-- > 2;) {
      if (!heading(k, "TASKS", "Tasks")) continue;
      if (const auto next = filled_after(k); next && boxed_task(*next)) return k;
    }
    return 2;
  }

  // The last transcript heading from `from` on with a turn, or the note of
  // a transcript still to come, after it: a summary may hold a line of the
  // same word, and even a turn's layout, and the transcript no heading.
  std::optional<std::size_t> transcript_heading(std::size_t from) const {
    for (std::size_t k = lines_.size(); k-- > from;) {
      if (!heading(k, "TRANSCRIPT", "Transcript")) continue;
      const auto next = filled_after(k);
      if (!next || *next == kNotTranscribedYet || stamped_turn(*next)) return k;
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

// Every line of the writers' layout is a turn of its label, whatever the
// label: the export wrote it. Any other line is more of the turn before it.
std::optional<Transcript> transcript_part(const std::vector<std::string_view>& lines, const Note& note, bool word) {
  Transcript t;
  for (auto line : lines) {
    const std::string_view said = uni::trim(line);
    if (said.empty()) continue;
    if (auto turn = text::writer_turn(said, text::StampedLabels::OwnText)) {
      t.turns.push_back(TranscriptTurn{std::move(turn->speaker), turn->start_ms, std::nullopt, std::move(turn->text)});
    } else if (!t.turns.empty()) {
      t.turns.back().text.append(" ").append(said);
    }
  }
  for (auto& turn : t.turns) turn.text = uni::collapse_ws(turn.text);
  std::erase_if(t.turns, [](const TranscriptTurn& turn) { return turn.text.empty(); });
  if (t.turns.empty()) return std::nullopt;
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
    // Empty parentheses say the task has no owner; the writer puts them
    // after a text that ends in parentheses of its own.
    if (!before.empty() && (!owner.empty() || text.substr(*open) == "()")) {
      if (!owner.empty()) item.owner = Named{std::string(owner)};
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

namespace {

// The export as the note it holds, whatever parts it has, and whether it
// has a summary or tasks, which only a note can carry.
struct Read {
  Note note;
  bool notes = false;
};

std::optional<Read> read(std::string_view text, bool word) {
  if (!meta_line_second(text, word)) return std::nullopt;
  std::vector<std::string_view> lines = uni::split_lines(text);
  if (word) std::erase_if(lines, export_blank);
  const ExportLayout layout(std::move(lines), word);
  const auto parts = layout.parts();
  if (!parts || (!parts->summary && !parts->tasks && !parts->transcript)) return std::nullopt;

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
  return Read{std::move(note), parts->summary || parts->tasks};
}

}  // namespace

std::optional<Note> parse(std::string_view text, bool word) {
  auto exported = read(text, word);
  if (!exported || !exported->notes) return std::nullopt;
  return std::move(exported->note);
}

std::optional<Transcript> parse_transcript(std::string_view text, bool word) {
  auto exported = read(text, word);
  if (!exported || exported->notes) return std::nullopt;
  return std::move(exported->note.transcript);
}

}  // namespace qarn_import::own_export
