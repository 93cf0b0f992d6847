#include "qarn_import/text.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "qarn_import/frontmatter.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_import/note_time.hpp"
#include "qarn_import/timing.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::text {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

// Which single-use labels to trust depends on the whole text: where several
// named speakers carry most of the lines, a name seen once is believed only
// with a time or when every name is seen once.
struct LabelJudge {
  std::map<std::string, std::size_t, std::less<>> counts;
  bool reliable = false;
  bool all_single = true;

  explicit LabelJudge(const std::vector<Line>& lines) {
    std::size_t content_after_start = 0;
    bool started = false;
    for (const auto& l : lines) {
      if (l.kind == Line::Kind::TurnStart) {
        started = true;
        if (l.cand.speaker) ++counts[*l.cand.speaker];
      }
      if (started && l.kind != Line::Kind::Blank && l.kind != Line::Kind::Heading) ++content_after_start;
    }
    std::size_t named = 0, named_sum = 0;
    for (const auto& [label, n] : counts) {
      if (labels::is_cluster_label(label)) continue;
      ++named;
      named_sum += n;
      if (n != 1) all_single = false;
    }
    reliable = named >= 2 && 2 * named_sum >= content_after_start;
  }

  bool stands(const Cand& c) const {
    if (!c.speaker) return true;
    const auto& label = *c.speaker;
    auto it = counts.find(label);
    if (labels::is_cluster_label(label) || (it != counts.end() && it->second >= 2)) return true;
    if (reliable) return c.timed() || all_single;
    return c.timed() && (c.bold || c.header_only || uni::split_ws(label).size() >= 2);
  }
};

bool is_header_block(const std::vector<std::string>& paragraph) {
  static constexpr std::array<std::string_view, 16> kKeys = {
      "date", "time", "file", "title", "model", "source", "meeting", "subject", "created", "duration",
      "recorded", "location", "language", "speakers", "attendees", "participants"};
  for (const auto& line : paragraph)
    if (time::find_date(line)) return true;
  std::string text = join(paragraph, " ");
  auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  auto key = qarn_support::ascii_lower(uni::trim(std::string_view(text).substr(0, colon)));
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

// Nothing marked a turn: the paragraphs are the turns, after a leading
// header block such as «Meeting: Budget» / «Date: ...».
void paragraphs_as_turns(const std::vector<Line>& lines, Scan& out) {
  out.header_lines.clear();
  std::vector<std::vector<std::string>> paragraphs(1);
  bool any_entered = false;
  for (const auto& l : lines) {
    switch (l.kind) {
      case Line::Kind::Blank:
      case Line::Kind::Heading:
        if (l.kind == Line::Kind::Heading) out.header_lines.push_back(l.text);
        if (!paragraphs.back().empty()) paragraphs.emplace_back();
        break;
      case Line::Kind::Quote:
        if (!any_entered) {
          out.header_lines.push_back(l.text);
        } else {
          paragraphs.back().push_back(l.text);
        }
        break;
      case Line::Kind::TurnStart:
        paragraphs.back().push_back(l.cand.whole_line);
        any_entered = true;
        break;
      case Line::Kind::Aside:
      case Line::Kind::Text:
        paragraphs.back().push_back(l.text);
        any_entered = true;
        break;
    }
  }
  std::erase_if(paragraphs, [](const auto& p) { return p.empty(); });
  std::size_t first = 0;
  if (paragraphs.size() >= 2 && is_header_block(paragraphs[0])) {
    for (const auto& line : paragraphs[0]) out.header_lines.push_back(line);
    first = 1;
  }
  for (std::size_t i = first; i < paragraphs.size(); ++i)
    out.turns.push_back(TranscriptTurn{std::nullopt, std::nullopt, std::nullopt, join(paragraphs[i], " ")});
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

std::optional<std::string> title_from_header(const std::vector<std::string>& header_lines) {
  for (const auto& line : header_lines) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto key = qarn_support::ascii_lower(uni::trim(std::string_view(line).substr(0, colon)));
    if (key == "meeting" || key == "subject" || key == "title" || key == "topic")
      return std::string(uni::trim(std::string_view(line).substr(colon + 1)));
  }
  return std::nullopt;
}

std::optional<When> day_of(std::string_view text) {
  if (auto d = time::find_date(text)) return When{*d};
  return std::nullopt;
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

Scan scan(std::string_view body, bool markdown) {
  std::vector<Line> lines;
  for (auto raw : uni::split_lines(body)) lines.push_back(classify(raw));
  LabelJudge judge(lines);

  Scan out;
  std::optional<std::optional<std::int64_t>> pending_turn;
  bool in_body = false;
  std::vector<std::string> pre_body;

  auto text_line = [&](const std::string& text) {
    if (in_body)
      add_text(out.turns, pending_turn, text);
    else if (markdown)
      pre_body.push_back(text);
    else
      out.header_lines.push_back(text);
  };

  for (const auto& l : lines) {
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
        bool stands = judge.stands(c);
        if (!stands && !c.plain_text) {
          text_line(c.whole_line);
          break;
        }
        if (!in_body && !pre_body.empty()) {
          out.turns.push_back(TranscriptTurn{std::nullopt, std::nullopt, std::nullopt, join(pre_body, " ")});
          pre_body.clear();
        }
        if (stands)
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
  }
  if (out.turns.empty()) paragraphs_as_turns(lines, out);
  clean_turns(out.turns);
  return out;
}

bool looks_like_transcript(std::string_view body) {
  Scan s = scan(body, false);
  return s.turn_lines >= 3 && 10 * s.turn_lines >= 3 * s.content_lines;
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
  std::string header = join(s.header_lines, "\n");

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
  auto [fm, body] = frontmatter::split(text);
  Scan s = scan(body, true);

  Transcript t;
  auto title = fm.get("title");
  if (!title) {
    for (auto line : uni::split_lines(body)) {
      std::string_view l = uni::trim(line);
      if (l.starts_with("# ")) {
        title = std::string(l.substr(2));
        break;
      }
    }
  }
  if (title) t.title = title_from(*title);
  t.links = front_matter_ids(fm);
  if (auto meeting = fm.get("meeting")) t.links.meeting = labels::wikilink_target(*meeting);
  t.when = note::when_from_front_matter(fm);
  if (!t.when) t.when = day_of(name);
  t.duration_ms = fm_duration(fm);
  t.format = Format::Markdown;
  t.turns = std::move(s.turns);
  timing::finish_timing(t);
  return t;
}

}  // namespace qarn_import::text
