#include "qarn_import/text.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "qarn_import/frontmatter.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_import/markdown_text.hpp"
#include "qarn_import/note_sections.hpp"
#include "qarn_import/note_time.hpp"
#include "qarn_import/own_export.hpp"
#include "qarn_import/timing.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::text {
namespace {

using uni::JoinedLines;

// Each line of a text classified in order. Classifying again is cheaper
// than keeping a `Line` for every line of a large file, so the passes over
// a text each walk it afresh.
template <class Each>
void each_line(std::string_view body, StampedLabels stamped, Each&& each) {
  uni::LineWalker walker(body);
  while (auto raw = walker.next()) each(classify(*raw, stamped));
}

bool is_content(const Line& l) { return l.kind != Line::Kind::Blank && l.kind != Line::Kind::Heading; }

// Which single-use labels to trust depends on the whole text: where several
// named speakers carry most of the lines, a name seen once is believed only
// with a time or when every name is seen once. One pass over the text
// settles every label and counts the lines, so a text whose lines begin no
// turn needs no second pass to know it.
struct LabelJudge {
  struct Label {
    std::size_t lines = 0;  // turn lines with this label
    std::size_t plain = 0;  // of which can be read as plain text instead
    bool first_timed = false;
    bool first_marked = false;  // bold, speaker and time only, or the program's own stamp
    bool stands = false;
  };
  std::map<std::string, Label, std::less<>> labels;
  bool reliable = false;
  bool all_single = true;
  std::size_t turn_lines = 0;     // lines that begin a turn
  std::size_t content_lines = 0;  // lines neither blank nor headings

  LabelJudge(std::string_view body, StampedLabels stamped) {
    std::size_t content_after_start = 0;
    bool started = false;
    each_line(body, stamped, [&](const Line& l) {
      if (l.kind == Line::Kind::TurnStart) {
        started = true;
        if (const auto& speaker = l.cand.speaker) {
          Label& label = labels[*speaker];
          if (label.lines++ == 0) {
            label.first_timed = l.cand.timed();
            label.first_marked = l.cand.bold || l.cand.header_only || l.cand.stamped;
          }
          if (l.cand.plain_text) ++label.plain;
        } else {
          ++turn_lines;
        }
      }
      if (is_content(l)) {
        ++content_lines;
        if (started) ++content_after_start;
      }
    });
    std::size_t named = 0, named_sum = 0;
    for (auto& [name, label] : labels) {
      label.stands = labels::is_cluster_label(name);
      if (label.stands) continue;
      ++named;
      named_sum += label.lines;
      if (label.lines != 1) all_single = false;
    }
    reliable = named >= 2 && 2 * named_sum >= content_after_start;
    for (auto& [name, label] : labels) {
      if (!label.stands && label.lines >= 2) label.stands = true;
      // A label seen once stands by what its one line shows.
      if (!label.stands && reliable) label.stands = label.first_timed || all_single;
      if (!label.stands && !reliable)
        label.stands = label.first_timed && (label.first_marked || uni::word_count(name) >= 2);
      turn_lines += label.stands ? label.lines : label.plain;
    }
  }

  bool stands(const Cand& c) const { return !c.speaker || labels.find(*c.speaker)->second.stands; }

  // Whether the line begins a turn: as its speaker's turn, or as plain text
  // when the label is not trusted.
  bool begins_turn(const Line& l) const {
    return l.kind == Line::Kind::TurnStart && (l.cand.plain_text || stands(l.cand));
  }
};

bool is_header_block(const JoinedLines& paragraph, std::string_view joined) {
  static constexpr std::array<std::string_view, 16> kKeys = {
      "date", "time", "file", "title", "model", "source", "meeting", "subject", "created", "duration",
      "recorded", "location", "language", "speakers", "attendees", "participants"};
  bool dated = false;
  paragraph.for_each([&](std::string_view line) { dated = dated || time::find_date(line); });
  if (dated) return true;
  auto colon = joined.find(':');
  if (colon == std::string_view::npos) return false;
  auto key = qarn_support::ascii_lower(uni::trim(joined.substr(0, colon)));
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

// Nothing marked a turn: the paragraphs are the turns, after a leading
// header block such as «Meeting: Budget» / «Date: ...».
void paragraphs_as_turns(std::string_view body, StampedLabels stamped, Scan& out) {
  out.header_lines = {};
  std::string paragraph;  // the open paragraph's lines joined with spaces
  bool open = false;      // the open paragraph has a line
  JoinedLines first;      // the lines of the first paragraph
  std::size_t paragraphs = 0;
  bool any_entered = false;
  auto close = [&] {
    if (!open) return;
    out.turns.push_back(TranscriptTurn{std::nullopt, std::nullopt, std::nullopt, std::move(paragraph)});
    paragraph.clear();
    open = false;
    ++paragraphs;
  };
  auto add = [&](std::string_view line) {
    if (open) paragraph.push_back(' ');
    paragraph.append(line);
    open = true;
    if (paragraphs == 0) first.push_back(line);
  };
  each_line(body, stamped, [&](const Line& l) {
    switch (l.kind) {
      case Line::Kind::Blank:
      case Line::Kind::Heading:
        if (l.kind == Line::Kind::Heading) out.header_lines.push_back(l.text);
        close();
        break;
      case Line::Kind::Quote:
        if (!any_entered) {
          out.header_lines.push_back(l.text);
        } else {
          add(l.text);
        }
        break;
      case Line::Kind::TurnStart:
        add(l.cand.whole_line);
        any_entered = true;
        break;
      case Line::Kind::Aside:
      case Line::Kind::Text:
        add(l.text);
        any_entered = true;
        break;
    }
  });
  close();
  if (paragraphs >= 2 && is_header_block(first, out.turns.front().text)) {
    first.for_each([&](std::string_view line) { out.header_lines.push_back(line); });
    out.turns.erase(out.turns.begin());
  }
}

void clean_turns(std::vector<TranscriptTurn>& turns) {
  for (auto& turn : turns) {
    std::string plain = labels::plain_wikilinks(turn.text);
    std::string_view t = uni::trim(plain);
    if (t.size() >= 4 && t.starts_with("**") && t.ends_with("**") &&
        t.substr(2, t.size() - 4).find("**") == std::string_view::npos)
      t = t.substr(2, t.size() - 4);
    turn.text = uni::collapse_ws(t);
  }
  std::erase_if(turns, [](const TranscriptTurn& t) { return t.text.empty(); });
}

// "duration_min" of the front matter.
std::optional<std::int64_t> fm_duration(const FrontMatter& fm) {
  auto v = fm.get("duration_min");
  if (!v) return std::nullopt;
  return note::minutes_ms(*v);
}

Links front_matter_ids(const FrontMatter& fm) {
  Links links;
  links.plaud_id = fm.get("plaud_id");
  links.vibe_id = fm.get("vibe_id");
  return links;
}

std::optional<std::string> title_from_header(const JoinedLines& header_lines) {
  std::optional<std::string> title;
  header_lines.for_each([&](std::string_view line) {
    auto colon = line.find(':');
    if (title || colon == std::string_view::npos) return;
    auto key = qarn_support::ascii_lower(uni::trim(line.substr(0, colon)));
    if (key == "meeting" || key == "subject" || key == "title" || key == "topic")
      title = std::string(uni::trim(line.substr(colon + 1)));
  });
  return title;
}

std::optional<When> day_of(std::string_view text) {
  if (auto d = time::find_date(text)) return When{*d};
  return std::nullopt;
}

// The lines of a Markdown transcript before its first turn and its first
// heading below the title, when they give the meeting's start: the line the
// program's own export writes there ("2026-12-28 09:00 · 1 h 3 min · Work").
// Such lines are the meeting's time and length, not something said. `end`
// is where the turns begin (0 when the lines give no start).
struct MetaLines {
  std::size_t end = 0;
  bool own = false;  // the program's own meta line, first under the title
  std::optional<When> when;
  std::optional<std::int64_t> duration_ms;
};

MetaLines meta_lines(std::string_view body) {
  JoinedLines header;
  std::size_t end = body.size();
  uni::LineWalker walker(body);
  while (auto raw = walker.next()) {
    const Line line = classify(*raw);
    const bool title = line.kind == Line::Kind::Heading && note::heading_level(*raw) == 1u;
    if (line.kind == Line::Kind::TurnStart || (line.kind == Line::Kind::Heading && !title)) {
      end = static_cast<std::size_t>(raw->data() - body.data());
      break;
    }
    if (line.kind == Line::Kind::Text || line.kind == Line::Kind::Quote) header.push_back(line.text);
  }
  MetaLines meta;
  meta.when = note::header_time(header.joined(), std::nullopt);
  if (!meta.when) return {};
  meta.end = end;
  meta.own = own_export::meta_line(header.front(), " \u00B7 ");
  meta.duration_ms = note::header_minutes(header.joined());
  return meta;
}

}  // namespace

void add_text(std::vector<TranscriptTurn>& turns, std::optional<std::optional<std::int64_t>>& pending_turn,
              std::string_view text) {
  if (pending_turn) {
    turns.push_back(TranscriptTurn{std::nullopt, *pending_turn, std::nullopt, std::string(text)});
    pending_turn.reset();
    return;
  }
  if (turns.empty()) return;
  auto& last = turns.back().text;
  if (!last.empty()) last.push_back(' ');
  last.append(text);
}

Scan scan(std::string_view body, bool markdown, StampedLabels stamped) {
  const LabelJudge judge(body, stamped);

  Scan out;
  if (judge.turn_lines == 0) {
    // No line begins a turn: the paragraphs are the turns.
    out.content_lines = judge.content_lines;
    paragraphs_as_turns(body, stamped, out);
    clean_turns(out.turns);
    return out;
  }
  std::optional<std::optional<std::int64_t>> pending_turn;
  bool in_body = false;
  std::string pre_body;  // Markdown text before the first turn, joined with spaces
  bool has_pre_body = false;

  auto text_line = [&](std::string_view text) {
    if (in_body) {
      add_text(out.turns, pending_turn, text);
    } else if (markdown) {
      if (has_pre_body) pre_body.push_back(' ');
      pre_body.append(text);
      has_pre_body = true;
    } else {
      out.header_lines.push_back(text);
    }
  };

  each_line(body, stamped, [&](const Line& l) {
    switch (l.kind) {
      case Line::Kind::Blank: break;
      case Line::Kind::Heading:
        if (in_body) {
          std::optional<std::int64_t> at;
          if (l.text.starts_with("===")) {
            auto clocks = time::find_clocks(l.text);
            if (!clocks.empty()) at = clocks.front();
          }
          pending_turn = at;
        } else {
          out.header_lines.push_back(l.text);
        }
        break;
      case Line::Kind::Quote:
        ++out.content_lines;
        if (in_body)
          add_text(out.turns, pending_turn, l.text);
        else if (!markdown)
          out.header_lines.push_back(l.text);
        break;
      case Line::Kind::TurnStart: {
        ++out.content_lines;
        const Cand& c = l.cand;
        if (!judge.begins_turn(l)) {
          text_line(c.whole_line);
          break;
        }
        if (!in_body && has_pre_body) {
          out.turns.push_back(TranscriptTurn{std::nullopt, std::nullopt, std::nullopt, std::move(pre_body)});
          pre_body = {};
          has_pre_body = false;
        }
        if (judge.stands(c))
          out.turns.push_back(TranscriptTurn{c.speaker, c.start_ms, c.end_ms, c.text});
        else
          out.turns.push_back(TranscriptTurn{std::nullopt, c.start_ms, c.end_ms, *c.plain_text});
        pending_turn.reset();
        in_body = true;
        ++out.turn_lines;
        if (c.header_only) ++out.otter_lines;
        break;
      }
      case Line::Kind::Aside:
        ++out.content_lines;
        if (in_body) {
          out.turns.push_back(TranscriptTurn{std::nullopt, std::nullopt, std::nullopt, l.text});
          pending_turn = std::optional<std::int64_t>{};
        } else {
          text_line(l.text);
        }
        break;
      case Line::Kind::Text:
        ++out.content_lines;
        text_line(l.text);
        break;
    }
  });
  clean_turns(out.turns);
  return out;
}

bool looks_like_transcript(std::string_view body) {
  const LabelJudge judge(body, StampedLabels::Judged);
  return judge.turn_lines >= 3 && 10 * judge.turn_lines >= 3 * judge.content_lines;
}

std::optional<std::string> title_from(std::string_view candidate) {
  std::string plain = labels::plain_wikilinks(candidate);
  std::string_view t = uni::trim(labels::strip_leading_date(uni::trim(plain)));
  if (uni::ends_with_icase_ascii(t, "(transcript)")) t = uni::trim_end(t.substr(0, t.size() - 12));
  if (labels::is_generic_title(t)) return std::nullopt;
  return std::string(t);
}

Transcript parse_text_transcript(std::string_view name, std::string_view text) {
  auto [fm, body] = frontmatter::split(text);
  Scan s = scan(body, false);
  const std::string& header = s.header_lines.joined();

  Transcript t;
  auto title = fm.get("title");
  if (!title) title = title_from_header(s.header_lines);
  if (title) t.title = title_from(*title);

  t.when = note::when_from_front_matter(fm);
  if (!t.when) t.when = note::header_time(header, std::nullopt);
  if (!t.when) t.when = day_of(name);
  if (!t.when) t.when = day_of(header);

  t.duration_ms = fm_duration(fm);
  if (!t.duration_ms) t.duration_ms = note::header_minutes(header);
  t.links = front_matter_ids(fm);
  t.format = s.otter_lines > 0 && 2 * s.otter_lines >= s.turns.size() ? Format::Otter : Format::Text;
  t.turns = std::move(s.turns);
  timing::finish_timing(t);
  return t;
}

Transcript parse_markdown_transcript(std::string_view name, std::string_view text) {
  auto [fm, whole_body] = frontmatter::split(text);
  const MetaLines meta = meta_lines(whole_body);
  Scan s = scan(std::string_view(whole_body).substr(meta.end), true,
                meta.own ? StampedLabels::OwnMarkdown : StampedLabels::Judged);
  markdown::decode_turns(s.turns);

  Transcript t;
  auto title = fm.get("title");
  if (!title) {
    uni::LineWalker lines(whole_body);
    while (auto line = lines.next()) {
      std::string_view l = uni::trim(*line);
      if (l.starts_with("# ")) {
        title = markdown::plain_text(l.substr(2));
        break;
      }
    }
  }
  if (title) t.title = title_from(*title);
  t.links = front_matter_ids(fm);
  if (auto meeting = fm.get("meeting")) t.links.meeting = labels::wikilink_target(*meeting);
  t.when = note::when_from_front_matter(fm);
  if (!t.when) t.when = meta.when;
  if (!t.when) t.when = day_of(name);
  t.duration_ms = fm_duration(fm);
  if (!t.duration_ms) t.duration_ms = meta.duration_ms;
  t.format = Format::Markdown;
  t.turns = std::move(s.turns);
  timing::finish_timing(t);
  return t;
}

}  // namespace qarn_import::text
