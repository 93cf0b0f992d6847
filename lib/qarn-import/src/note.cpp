#include "qarn_import/note.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "qarn_import/labels.hpp"
#include "qarn_import/markdown_text.hpp"
#include "qarn_import/own_export.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/timing.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::note {
namespace {

constexpr std::array<std::string_view, 10> kNoteTypes = {
    "call", "note", "notes", "meeting", "summary", "meetings", "meeting-note", "meeting-notes", "meeting_note",
    "meeting_notes"};

constexpr std::array<std::string_view, 16> kCueHeadings = {
    "summary", "meeting summary", "attendees", "participants", "present", "action items", "action item",
    "decisions", "key decisions", "next steps", "agenda", "notes from", "meeting notes", "meeting minutes",
    "minutes", "transcript"};

// Beside those: the headings the program's own export writes ("Summary",
// "Tasks", "Transcript"), and the attendee and action-item headings of
// notes in other languages, with the words for minutes and plain actions.
constexpr std::string_view kMoreCueHeadings[] = {"tasks", "actions", "protokoll", "会议纪要", "議事録"};

std::string_view strip_quote_marks(std::string_view line) {
  std::string_view t = uni::trim(line);
  while (!t.empty() && t.front() == '>') t.remove_prefix(1);
  return uni::trim(t);
}

bool is_transcript_key(std::string_view key) { return key == "transcript" || key.starts_with("transcript "); }

// The sections the note's readers look at (attendees, actions, a
// transcript): a note of many other headings keeps none of them.
std::vector<Section> read_sections(const std::vector<std::string_view>& lines) {
  return sections(lines, [](std::string_view key, std::string_view heading_line) {
    return is_transcript_key(key) || attendee_section(key) || action_section(key, heading_line);
  });
}

// A note cut into its parts. The parts point into the body it owns, so it
// is built in place and never copied. The outline (front matter, title and
// header) is all the meeting-cue test and the note's body text need; the
// lines and sections, which cost memory for every line, are cut only for
// the readers that come after the body, so that the two never take memory
// at the same time.
struct Layout {
  explicit Layout(std::string_view text) : split(frontmatter::split(text)) {
    parts.front_matter = &split.first;
    read_outline();
  }
  void cut_lines() {
    parts.lines = uni::split_lines(body());
    parts.sections = read_sections(parts.lines);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  const FrontMatter& fm() const { return split.first; }
  std::string_view body() const { return split.second; }

  std::pair<FrontMatter, std::string> split;
  NoteParts parts;
  // The first level-1 heading.
  std::optional<std::size_t> title_line;
  std::string_view title_text;

 private:
  // The header is every line before the first heading of level 2 or more,
  // but the title.
  void read_outline() {
    uni::LineWalker walker(body());
    bool in_header = true;
    for (std::size_t i = 0; auto line = walker.next(); ++i) {
      auto level = heading_level(*line);
      if (level == 1u && !title_line) {
        title_line = i;
        title_text = *line;
        if (in_header) continue;
      }
      if (level && *level >= 2) in_header = false;
      if (in_header)
        parts.header_lines.push_back(strip_quote_marks(*line));
      else if (title_line)
        break;
    }
  }
};

const std::string& header_text(const Layout& l) { return l.parts.header_lines.joined(); }

std::optional<std::string> raw_title(const Layout& l) {
  if (auto t = l.fm().get("title")) return t;
  if (!l.title_line) return std::nullopt;
  std::string_view t = uni::trim(l.title_text);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  return std::string(uni::trim(t));
}

std::optional<std::int64_t> duration_of(const Layout& l) {
  if (auto v = l.fm().get("duration_min"))
    if (auto ms = minutes_ms(*v)) return ms;
  if (auto v = l.fm().get("duration")) {
    if (auto ms = minutes_ms(*v)) return ms;
    if (auto ms = time::parse_clock(*v)) return ms;
  }
  return header_minutes(header_text(l));
}

std::optional<When> when_of(const Layout& l, std::string_view name) {
  if (auto v = l.fm().get("recorded_utc")) {
    auto w = time::parse_iso(*v);
    if (w && std::holds_alternative<Utc>(*w)) return w;
  }
  auto recorded = fm_recorded(l.fm());
  std::optional<Date> hint = recorded ? local_date_of(*recorded) : std::nullopt;
  if (auto w = header_time(header_text(l), hint)) return w;
  if (recorded) return recorded;
  if (auto d = time::find_date(header_text(l))) return When{*d};
  if (auto d = time::find_date(name)) return When{*d};
  return std::nullopt;
}

// The parts that only point at other files: links, transcript, related.
bool skips_part(std::string_view line, std::optional<std::size_t> level) {
  if (!level || *level > 2) return false;
  auto key = heading_key(line);
  return key == "links" || key == "transcript" || key == "related";
}

// A heading whose list the import keeps elsewhere: the attendees and the
// action items.
bool lists_kept_elsewhere(std::string_view line) {
  auto key = heading_key(line);
  return attendee_section(key) || action_section(key, line);
}

// Under such a heading, the lines of its list: each item, the lines
// indented under it up to a blank line, and table rows. Other text there
// stays the note's text.
class ListLines {
 public:
  // A heading ends the list; a heading whose list is kept elsewhere opens one.
  void heading(std::string_view line) {
    active_ = lists_kept_elsewhere(line);
    in_item_ = false;
  }
  bool active() const { return active_; }
  bool takes(std::string_view line) {
    if (!active_) return false;
    std::string_view t = uni::trim(line);
    if (t.empty()) {
      in_item_ = false;
      return false;
    }
    const bool indented = line.starts_with("  ") || line.starts_with('\t');
    if (is_list_item(t) || (in_item_ && indented)) {
      in_item_ = true;
      return true;
    }
    in_item_ = false;
    return t.starts_with('|');
  }

 private:
  bool active_ = false;
  bool in_item_ = false;
};

// «Length: 1 h 3 min», a header line the meeting's length was read from.
bool length_field(std::string_view line) {
  const std::string s = uni::remove_all(line, "**");
  const auto colon = s.find(':');
  if (colon == std::string::npos) return false;
  const std::string key = uni::lower(uni::trim(std::string_view(s).substr(0, colon)));
  return (key == "length" || key == "duration") && header_minutes(std::string_view(s).substr(colon + 1));
}

// The note's text for reading: without its title, the header lines that
// gave its time, length and attendees (the meeting holds those already),
// the parts `skips_part` leaves out, and the lists the import keeps
// elsewhere, with their headings.
std::string body_of(const Layout& l, std::optional<Date> hint) {
  uni::JoinedLines kept;
  kept.reserve(l.body().size());
  std::size_t skipping = 0;  // the level of the skipped part's heading, 0 outside one
  ListLines list;
  bool in_header = true;
  bool kept_text = false;  // a line that is not blank was kept
  uni::LineWalker walker(l.body());
  for (std::size_t i = 0; auto line = walker.next(); ++i) {
    if (l.title_line == i) continue;
    auto level = heading_level(*line);
    if (level && *level >= 2) in_header = false;
    if (skipping) {
      if (!level || *level > skipping) continue;
      skipping = 0;
    }
    if (skips_part(*line, level)) {
      skipping = *level;
      continue;
    }
    if (level) {
      list.heading(*line);
      if (list.active()) continue;
    } else if (list.takes(*line)) {
      continue;
    }
    // The header line the meeting's start was read from, such as the
    // program's own "2026-12-29 09:00 · 1 h 3 min", is no part of the text.
    if (in_header && header_time(strip_quote_marks(*line), hint)) continue;
    if (in_header && (length_field(strip_quote_marks(*line)) || attendee_field(strip_quote_marks(*line)))) continue;
    // The text becomes the summary: a "Summary" heading before anything
    // else would only say so twice.
    if (level && !kept_text && heading_key(*line) == "summary") continue;
    kept_text = kept_text || !uni::trim(*line).empty();
    kept.push_back(*line);
  }
  std::string plain = labels::plain_wikilinks(kept.joined());
  kept = {};
  std::string out;
  out.reserve(plain.size());
  bool last_empty = false;
  bool first = true;
  uni::LineWalker lines(uni::trim(plain));
  while (auto next = lines.next()) {
    std::string_view line = uni::trim_end(*next);
    if (line.empty() && last_empty) continue;
    if (!first) out.push_back('\n');
    out.append(line);
    last_empty = line.empty();
    first = false;
  }
  return out;
}

// The program's own Markdown export, by the meta line it writes under its
// title, whatever its length says ("0 min" for a meeting under a minute).
bool own_export_layout(const uni::JoinedLines& header_lines) {
  bool found = false, seen = false;
  header_lines.for_each([&](std::string_view line) {
    if (seen || uni::trim(line).empty()) return;
    seen = true;
    found = own_export::meta_line(line, " \u00B7 ");
  });
  return found;
}

std::optional<Transcript> transcript_of(const Layout& l, const Note& note) {
  const auto& lines = l.parts.lines;
  for (const auto& s : l.parts.sections) {
    if (s.level < 2) continue;
    if (!is_transcript_key(s.key)) continue;
    std::string text;
    for (std::size_t i = s.line + 1; i < lines.size(); ++i) {
      if (auto level = heading_level(lines[i]); level && *level <= s.level) break;
      if (i > s.line + 1) text.push_back('\n');
      text.append(lines[i]);
    }
    text::Scan scan = text::scan(text, false, own_export_layout(l.parts.header_lines)
                                                  ? text::StampedLabels::OwnMarkdown
                                                  : text::StampedLabels::Judged);
    if (scan.turn_lines == 0) return std::nullopt;
    Transcript t;
    t.turns = std::move(scan.turns);
    markdown::decode_turns(t.turns);
    t.title = note.title;
    t.when = note.when;
    t.duration_ms = note.duration_ms;
    t.links = note.links;
    t.format = Format::Markdown;
    timing::finish_timing(t);
    return t;
  }
  return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> segment_of(const FrontMatter& fm) {
  auto v = fm.get("segment");
  if (!v) return std::nullopt;
  auto clocks = time::find_clocks(*v);
  if (clocks.size() < 2 || clocks[0] >= clocks[1]) return std::nullopt;
  return std::pair{clocks[0], clocks[1]};
}

std::string_view file_name(std::string_view name) {
  auto k = name.find_last_of("/\\");
  return k == std::string_view::npos ? name : name.substr(k + 1);
}

bool cue_heading(std::string_view line, bool title_generic) {
  std::string key = heading_key(line);
  std::string_view k = key;
  auto sp = k.find(' ');
  if (sp != std::string_view::npos && std::all_of(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(sp), uni::is_ascii_digit))
    k.remove_prefix(sp + 1);
  auto opens = [&](std::string_view cue) {
    if (k == cue) return true;
    if (!k.starts_with(cue) || k.size() == cue.size()) return false;
    return k[cue.size()] == ' ' || static_cast<unsigned char>(cue.front()) >= 0x80;
  };
  if (std::any_of(kCueHeadings.begin(), kCueHeadings.end(), opens)) return true;
  for (const auto& cues : {std::span<const std::string_view>(kMoreCueHeadings),
                           std::span<const std::string_view>(kAttendeeHeadingsAbroad),
                           std::span<const std::string_view>(kActionHeadingsAbroad)})
    if (std::any_of(cues.begin(), cues.end(), opens)) return true;
  if (k.ends_with("action items") || k.ends_with("commitments")) return true;
  return k == "notes" && !title_generic;
}

bool cue_line(std::string_view line) {
  std::string_view t = uni::trim(line);
  while (!t.empty() && (t.front() == ' ' || t.front() == '-' || t.front() == '>')) t.remove_prefix(1);
  std::string s = uni::remove_all(uni::remove_all(t, "*"), "_");
  auto colon = s.find(':');
  if (colon == std::string::npos) return false;
  std::string key = uni::lower(uni::trim(std::string_view(s).substr(0, colon)));
  return key == "agenda" || key == "present" || key == "speakers" || key == "attendees" || key == "participants";
}

// A note's action items. The "Tasks" of the program's own Markdown export
// name each owner in its layout; any other list such a note holds, one
// added by hand, reads as in any note.
std::vector<ActionItem> note_actions(const NoteParts& parts) {
  if (!own_export_layout(parts.header_lines)) return action_items(parts.sections, parts.lines);
  std::vector<ActionItem> out;
  std::vector<Section> others;
  for (const auto& section : parts.sections) {
    if (section.level != 2 || section.key != "tasks") {
      others.push_back(section);
      continue;
    }
    for (const auto& entry : list_entries(content(parts.lines, section), false))
      out.push_back(own_export::task(entry.text, entry.done));
  }
  std::ranges::move(action_items(others, parts.lines), std::back_inserter(out));
  return out;
}

bool header_mentions_recording(const uni::JoinedLines& header_lines) {
  bool found = false;
  header_lines.for_each([&](std::string_view line) {
    if (found) return;
    std::string low = uni::lower(line);
    std::string word;
    auto check = [&] { return word == "recorded" || word == "duration" || word == "recording"; };
    for (std::size_t i = 0; i < low.size() && !found;) {
      auto c = uni::at(low, i);
      if (c.valid && uni::is_alnum(c.cp)) {
        word.append(low.substr(i, c.len));
      } else {
        found = check();
        word.clear();
      }
      i += c.len;
    }
    found = found || check();
  });
  return found;
}

}  // namespace

NoteOrRefusal parse_note(std::string_view name, std::string_view text) {
  Layout l(text);
  const FrontMatter& fm = l.fm();
  if (auto type = fm.get("type")) {
    std::string low = uni::lower(*type);
    if (std::find(kNoteTypes.begin(), kNoteTypes.end(), low) == kNoteTypes.end()) return NotAMeeting{low};
  }
  Note note;
  if (auto raw = raw_title(l)) {
    // A title from the front matter is YAML's, not Markdown's.
    std::string plain = labels::plain_wikilinks(fm.get("title") ? *raw : markdown::plain_text(*raw));
    std::string_view t = uni::trim(labels::strip_leading_date(uni::trim(plain)));
    if (!labels::is_generic_title(t)) note.title = std::string(t);
  }
  note.when = when_of(l, name);
  note.duration_ms = duration_of(l);
  note.links.plaud_id = fm.get("plaud_id");
  note.links.vibe_id = fm.get("vibe_id");
  if (auto t = fm.get("transcript")) note.links.transcript = labels::wikilink_target(*t);
  note.links.supersedes = fm.get("supersedes");
  note.links.superseded_by = fm.get("superseded_by");
  note.summary = fm.get("summary");
  const auto recorded = fm_recorded(fm);
  // The body stays Markdown: it becomes a summary, which is Markdown too.
  note.body = body_of(l, recorded ? local_date_of(*recorded) : std::nullopt);
  l.cut_lines();
  note.attendees = attendees(l.parts);
  for (auto& attendee : note.attendees) attendee = markdown::plain_text(attendee);
  note.action_items = note_actions(l.parts);
  for (auto& item : note.action_items) {
    item.text = markdown::plain_text(item.text);
    if (auto* named = item.owner ? std::get_if<Named>(&*item.owner) : nullptr)
      named->names = markdown::plain_text(named->names);
  }
  if (auto status = fm.get("status")) note.superseded = qarn_support::iequals_ascii(*status, "superseded");
  note.segment = segment_of(fm);
  if (auto source = fm.get("source")) note.source = uni::lower(*source);
  note.transcript = transcript_of(l, note);
  return note;
}

bool has_meeting_cue(std::string_view name, std::string_view text) {
  const Layout l(text);
  const FrontMatter& fm = l.fm();
  auto title = raw_title(l);

  bool dated = time::find_date(name) || (title && time::find_date(*title));
  if (!dated) {
    if (auto v = fm.get("recorded_utc")) {
      auto w = time::parse_iso(*v);
      dated = w && std::holds_alternative<Utc>(*w);
    }
  }
  if (!dated) dated = fm_recorded(fm) || time::find_date(header_text(l));
  if (!dated) return false;

  bool generic = labels::is_generic_title(title ? std::string_view(*title) : file_name(name));
  uni::LineWalker lines(l.body());
  while (auto line = lines.next()) {
    if (heading_level(*line) && cue_heading(*line, generic)) return true;
    if (cue_line(*line)) return true;
  }
  for (auto key : {"duration_min", "duration", "plaud_id", "vibe_id", "transcript"})
    if (fm.value(key)) return true;
  if (header_minutes(header_text(l))) return true;
  if (header_mentions_recording(l.parts.header_lines)) return true;
  if (own_export_layout(l.parts.header_lines)) return true;
  auto scan = text::scan(l.body(), true);
  auto spoken = std::count_if(scan.turns.begin(), scan.turns.end(), [](const TranscriptTurn& t) { return t.speaker.has_value(); });
  return spoken > 1;
}

}  // namespace qarn_import::note
