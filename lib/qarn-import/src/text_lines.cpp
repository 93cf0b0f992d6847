// Line classification of the text transcript reader: each line of a
// transcript becomes a blank, a heading, a quote, a turn start, a bracketed
// sound cue or plain text. The shapes recognised are those other tools
// write: «Name: text», «[00:01:02] Name: text», «00:01:02 Name: text»,
// «**Name:** text», «(00:01 - 00:05) text», and a line holding only a
// speaker and a clock whose words follow; and the program's own exports
// write «Label (m:ss): text» and «**Label** (m:ss): text», whatever the label.
#include <algorithm>
#include <array>

#include "qarn_import/labels.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_import::text {
namespace {

constexpr std::size_t kMaxLabelChars = 48;
// A label the program wrote is a display name, not a sentence.
constexpr std::size_t kMaxStampedLabelChars = 100;

Line make(Line::Kind kind, std::string_view text) { return Line{kind, std::string(text), {}}; }

Line turn_start(Cand cand) { return Line{Line::Kind::TurnStart, {}, std::move(cand)}; }

bool only_question_marks(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c == '?'; });
}

bool is_rule(std::string_view t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size();) {
    auto c = uni::at(t, i);
    i += c.len;
    if (c.valid && uni::is_space(c.cp)) continue;
    if (c.cp != '*' && c.cp != '-' && c.cp != '=' && c.cp != '_') return false;
    ++n;
  }
  return n >= 3;
}

bool is_heading(std::string_view t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  if (n < 1 || n > 6) return false;
  if (n == t.size()) return true;
  auto c = uni::at(t, n);
  return c.valid && uni::is_space(c.cp);
}

bool is_aside(std::string_view t) {
  std::string_view u = t;
  if (u.starts_with("**") && u.size() >= 4 && u.ends_with("**")) u = uni::trim(u.substr(2, u.size() - 4));
  if (u.size() < 2 || u.front() != '[' || u.back() != ']' || u[1] == '[') return false;
  std::string_view inside = u.substr(1, u.size() - 2);
  if (inside.find_first_of("[]") != std::string_view::npos) return false;
  bool letter = false;
  for (std::size_t i = 0; i < inside.size();) {
    auto c = uni::at(inside, i);
    i += c.len;
    if (c.valid && uni::is_alpha(c.cp)) letter = true;
  }
  return letter && !bracket_time(u);
}

std::size_t first_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = uni::at(s, i);
    if (c.valid && uni::is_space(c.cp)) return i;
    i += c.len;
  }
  return std::string_view::npos;
}

std::size_t last_space_end(std::string_view s) {
  std::size_t end = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    auto c = uni::at(s, i);
    i += c.len;
    if (c.valid && uni::is_space(c.cp)) end = i;
  }
  return end;
}

// «Mara Lind  0:03», «Speaker 2 - 01:15»: the label before a trailing clock.
std::string label_before_clock(std::string_view before) {
  std::string_view s = uni::trim_end(before);
  while (true) {
    if (s.ends_with("|") || s.ends_with("-") || s.ends_with(",")) {
      s.remove_suffix(1);
    } else if (s.ends_with("\u2013") || s.ends_with("\u00B7")) {
      s.remove_suffix(s.ends_with("\u2013") ? 3 : 2);
    } else {
      break;
    }
  }
  return labels::clean_label(s);
}

Cand header_cand(std::int64_t start, std::optional<std::string> speaker) {
  Cand c;
  c.start_ms = start;
  c.speaker = std::move(speaker);
  c.header_only = true;
  return c;
}

// Rule for a line that starts with a bracketed time.
Cand after_bracket(const BracketTime& bt) {
  std::string_view r = uni::trim(bt.tail);
  if (r.empty()) {
    Cand c = Cand::timed(bt, {});
    c.header_only = true;
    return c;
  }
  if (r.starts_with("**")) {
    if (auto bold = bold_turn(r); bold && !bold->timed() && bold->speaker) {
      bold->start_ms = bt.start_ms;
      bold->end_ms = bt.end_ms;
      bold->plain_text = std::string(r);
      return *bold;
    }
  }
  if (auto colon = r.find(':'); colon != std::string_view::npos &&
                                only_question_marks(uni::trim(r.substr(0, colon))))
    return Cand::timed(bt, std::string(uni::trim(r.substr(colon + 1))));
  if (auto prefix = name_prefix(r)) {
    Cand c = Cand::timed(bt, std::move(prefix->second));
    c.speaker = std::move(prefix->first);
    c.plain_text = std::string(r);
    return c;
  }
  return Cand::timed(bt, std::string(r));
}

std::optional<Line> leading_clock(std::string_view t) {
  auto sp = first_space(t);
  auto clock = time::parse_clock(t.substr(0, sp));
  if (!clock) return std::nullopt;
  std::string_view r = sp == std::string_view::npos ? std::string_view{} : uni::trim(t.substr(sp));
  if (r.empty()) return turn_start(header_cand(*clock, std::nullopt));
  if (auto prefix = name_prefix(r)) {
    Cand c;
    c.start_ms = *clock;
    c.speaker = std::move(prefix->first);
    c.text = std::move(prefix->second);
    c.plain_text = std::string(r);
    return turn_start(std::move(c));
  }
  std::string label = labels::clean_label(r);
  if (label.find(':') == std::string::npos && labels::is_speaker(label))
    return turn_start(header_cand(*clock, std::move(label)));
  return make(Line::Kind::Text, t);
}

std::optional<Line> trailing_clock(std::string_view t) {
  auto end = last_space_end(t);
  std::string_view word = end == std::string_view::npos ? t : t.substr(end);
  auto clock = time::parse_clock(word);
  if (!clock) return std::nullopt;
  std::string label = label_before_clock(t.substr(0, t.size() - word.size()));
  if (label.find(':') != std::string::npos || !labels::is_speaker(label)) return std::nullopt;
  return turn_start(header_cand(*clock, std::move(label)));
}

// Where the bold that opens `s` closes: the first "**" after the opening
// one that no backslash escapes («**DJ \*\*Mara\*\*** (0:05): hi»).
std::size_t closing_bold(std::string_view s) {
  for (std::size_t i = 2; i + 1 < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '*' && s[i + 1] == '*') {
      return i;
    }
  }
  return std::string_view::npos;
}

bool sexagesimal(std::string_view s) {
  return s.size() == 2 && uni::is_ascii_digit(s[0]) && s[0] <= '5' && uni::is_ascii_digit(s[1]);
}

std::int64_t digits_value(std::string_view s) {
  std::int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The start the program's writers stamp after a label: «m:ss» below an hour,
// «h:mm:ss» from one on, the first field never padded.
std::optional<std::int64_t> writer_stamp(std::string_view s) {
  constexpr std::size_t kMaxHourDigits = 6;
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view lead = s.substr(0, colon);
  const std::string_view rest = s.substr(colon + 1);
  if (lead.empty() || lead.size() > kMaxHourDigits || !std::all_of(lead.begin(), lead.end(), uni::is_ascii_digit) ||
      (lead.size() > 1 && lead[0] == '0'))
    return std::nullopt;
  const std::int64_t first = digits_value(lead);
  const auto second = rest.find(':');
  if (second == std::string_view::npos) {
    if (first > 59 || !sexagesimal(rest)) return std::nullopt;
    return (first * 60 + digits_value(rest)) * 1000;
  }
  const std::string_view mm = rest.substr(0, second), ss = rest.substr(second + 1);
  if (first == 0 || !sexagesimal(mm) || !sexagesimal(ss)) return std::nullopt;
  return ((first * 60 + digits_value(mm)) * 60 + digits_value(ss)) * 1000;
}

// The start and the text when `t` holds « (m:ss):» at byte `k`, followed by
// white space or nothing.
std::optional<std::pair<std::int64_t, std::string_view>> stamp_at(std::string_view t, std::size_t k) {
  constexpr std::size_t kLongestStamp = 16;
  if (t.substr(k, 2) != " (") return std::nullopt;
  const auto close = t.substr(k + 2, kLongestStamp).find("):");
  if (close == std::string_view::npos) return std::nullopt;
  const auto start = writer_stamp(t.substr(k + 2, close));
  if (!start) return std::nullopt;
  const std::string_view after = t.substr(k + 2 + close + 2);
  if (!after.empty() && !uni::is_space(uni::at(after, 0).cp)) return std::nullopt;
  return std::pair{*start, after};
}

}  // namespace

// «Label (m:ss): text» and «**Label** (m:ss): text», the turns of the
// program's own text, Word and Markdown exports. The stamp is the cue, so the
// label is its speaker's whatever it looks like («Lind, Mara», «Room 4B»,
// «Noa Cohen (Guest)»); in another text, but for a heading word, which names
// no one and begins the timed items of an agenda («Budget (10:00): review»).
// A label may hold brackets and colons of its own and the words after it
// stamps of their own («as said (0:09): …»): the first stamp on the line
// ends the label, unless the label is in bold Markdown: Markdown escapes
// every star of a label, so the stamp after the closing bold is the one.
std::optional<Cand> writer_turn(std::string_view t, StampedLabels labels) {
  const bool markdown = labels != StampedLabels::OwnText;
  std::size_t label_end = std::string_view::npos;
  std::optional<std::pair<std::int64_t, std::string_view>> stamp;
  if (markdown && t.starts_with("**")) {
    const auto bold_end = closing_bold(t);
    if (bold_end != std::string_view::npos && (stamp = stamp_at(t, bold_end + 2))) label_end = bold_end + 2;
  }
  for (auto k = t.find(" ("); !stamp && k != std::string_view::npos; k = t.find(" (", k + 1))
    if (k > 0 && (stamp = stamp_at(t, k))) label_end = k;
  if (!stamp) return std::nullopt;
  std::string_view label = uni::trim(t.substr(0, label_end));
  Cand c;
  if (markdown && label.size() >= 4 && label.starts_with("**") && closing_bold(label) == label.size() - 2) {
    label = uni::trim(label.substr(2, label.size() - 4));
    c.bold = true;
  }
  const std::string plain = labels == StampedLabels::OwnText ? std::string(label) : labels::plain_wikilinks(label);
  const std::string_view speaker = uni::trim(plain);
  if (speaker.empty() || uni::char_count(speaker) > kMaxStampedLabelChars ||
      (labels == StampedLabels::Judged && labels::names_no_one(speaker)))
    return std::nullopt;
  c.start_ms = stamp->first;
  c.speaker = std::string(speaker);
  c.text = std::string(uni::trim(stamp->second));
  c.stamped = true;
  return c;
}

namespace {

// «Mara Lind (00:01:02): hi», «Speaker 1 [00:10 - 00:12]: hi».
std::optional<Line> label_then_bracket(std::string_view t) {
  auto k = t.find_first_of("([");
  if (k == std::string_view::npos || k == 0) return std::nullopt;
  std::string label = labels::clean_label(t.substr(0, k));
  if (label.empty() || !labels::is_speaker(label)) return std::nullopt;
  auto bt = bracket_time(t.substr(k));
  if (!bt) return std::nullopt;
  std::string_view after = uni::trim_start(bt->tail);
  if (!after.starts_with(':')) return std::nullopt;
  Cand c = Cand::timed(*bt, std::string(uni::trim(after.substr(1))));
  c.speaker = std::move(label);
  return turn_start(std::move(c));
}

// The speaker a «Label:» prefix names, cleaned; none when the label is no
// speaker's.
std::optional<std::string> judge_label(std::string_view prefix) {
  std::string label = labels::plain_wikilinks(prefix);
  if (uni::trim(label).empty() || uni::char_count(label) > kMaxLabelChars ||
      label.find_first_of("[]\"*<>{|}") != std::string::npos)
    return std::nullopt;
  std::string cleaned = labels::clean_label(label);
  if (!labels::is_speaker(cleaned)) return std::nullopt;
  return cleaned;
}

// A transcript names the same few speakers line after line, and judging a
// label takes far longer than comparing it: the last labels judged on this
// thread are remembered.
std::optional<std::string> label_speaker(std::string_view prefix) {
  struct Judged {
    std::string prefix;
    std::optional<std::string> speaker;
  };
  constexpr std::size_t kRemembered = 8;
  thread_local std::array<Judged, kRemembered> remembered;
  thread_local std::size_t used = 0, next = 0;
  if (prefix.size() > kMaxLabelChars * 4) return judge_label(prefix);
  for (std::size_t i = 0; i < used; ++i)
    if (remembered[i].prefix == prefix) return remembered[i].speaker;
  auto speaker = judge_label(prefix);
  remembered[next] = Judged{std::string(prefix), speaker};
  next = (next + 1) % kRemembered;
  used = std::min(used + 1, kRemembered);
  return speaker;
}

}  // namespace

Cand Cand::timed(const BracketTime& time, std::string text) {
  Cand c;
  c.start_ms = time.start_ms;
  c.end_ms = time.end_ms;
  c.text = std::move(text);
  return c;
}

std::optional<BracketTime> bracket_time(std::string_view text) {
  if (text.empty() || (text[0] != '[' && text[0] != '(')) return std::nullopt;
  char close = text[0] == '[' ? ']' : ')';
  auto end = text.find(close, 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view inside = uni::trim(text.substr(1, end - 1));
  std::string tail(text.substr(end + 1));
  if (auto point = time::parse_clock(inside)) return BracketTime{*point, std::nullopt, std::move(tail)};
  static constexpr std::array<std::string_view, 5> kSeparators = {"-->", "\u2013", "\u2014", " to ", "-"};
  for (auto sep : kSeparators) {
    auto k = inside.find(sep);
    if (k == std::string_view::npos) continue;
    auto a = time::parse_clock(inside.substr(0, k));
    auto b = time::parse_clock(inside.substr(k + sep.size()));
    if (a && b) return BracketTime{*a, *b, std::move(tail)};
  }
  return std::nullopt;
}

// Japanese and Chinese end a label with a full-width colon and no space
// («佐藤 花子：おはよう»).
constexpr std::string_view kFullWidthColon = "\uFF1A";

std::size_t colon_size(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (text.substr(at).starts_with(kFullWidthColon)) return kFullWidthColon.size();
  return text[at] == ':' ? 1 : 0;
}

std::size_t first_colon(std::string_view text) { return std::min(text.find(':'), text.find(kFullWidthColon)); }

bool ends_label(std::string_view text, std::size_t at) {
  const auto size = colon_size(text, at);
  if (size != 1) return size > 0;
  if (at + 1 == text.size()) return true;
  auto c = uni::at(text, at + 1);
  return c.valid && uni::is_space(c.cp);
}

std::optional<std::pair<std::string, std::string>> name_prefix(std::string_view text) {
  const auto colon = first_colon(text);
  if (!ends_label(text, colon)) return std::nullopt;
  auto speaker = label_speaker(text.substr(0, colon));
  if (!speaker) return std::nullopt;
  return std::pair{std::move(*speaker), std::string(uni::trim(text.substr(colon + colon_size(text, colon))))};
}

std::optional<Cand> bold_turn(std::string_view line) {
  auto close = line.find("**", 2);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view bold = uni::trim(line.substr(2, close - 2));
  std::string_view rest = uni::trim_start(line.substr(close + 2));
  std::optional<BracketTime> times = bracket_time(bold);
  std::string label = times ? std::string(uni::trim(times->tail)) : std::string(bold);
  bool label_colon = false;
  if (!label.empty() && label.back() == ':') {
    label.pop_back();
    label = std::string(uni::trim(label));
    label_colon = true;
  }
  std::string text;
  if (label_colon) {
    text = rest;
  } else if (rest.starts_with(':')) {
    text = rest.substr(1);
  } else if (auto after = bracket_time(rest)) {
    std::string_view tail = uni::trim_start(after->tail);
    if (!tail.starts_with(':')) return std::nullopt;
    text = tail.substr(1);
    times = after;
  } else if (times && label.empty()) {
    text = rest;
  } else {
    return std::nullopt;
  }
  text = std::string(uni::trim(text));
  label = labels::clean_label(label);
  auto base = [&]() {
    Cand c;
    if (times) {
      c.start_ms = times->start_ms;
      c.end_ms = times->end_ms;
    }
    c.whole_line = std::string(line);
    return c;
  };
  if (label.empty() || only_question_marks(label)) {
    if (!times) return std::nullopt;
    Cand c = base();
    c.text = std::move(text);
    return c;
  }
  if (!labels::is_speaker(label)) {
    if (!times) return std::nullopt;
    Cand c = base();
    c.text = label + ": " + text;
    return c;
  }
  Cand c = base();
  if (!text.empty()) c.plain_text = label + ": " + text;
  c.speaker = std::move(label);
  c.text = std::move(text);
  c.bold = true;
  return c;
}

Line classify(std::string_view line, StampedLabels stamped) {
  std::string_view t = uni::trim(line);
  auto finish = [&](Line l) {
    if (l.kind == Line::Kind::TurnStart) l.cand.whole_line = std::string(t);
    return l;
  };
  if (t.empty()) return make(Line::Kind::Blank, {});
  if (is_rule(t)) return make(Line::Kind::Heading, t);
  if (t.starts_with("===") && t.ends_with("===") && t.size() > 5) return make(Line::Kind::Heading, t);
  if (is_heading(t)) return make(Line::Kind::Heading, t);
  if (t.starts_with('>')) return make(Line::Kind::Quote, uni::trim(t.substr(1)));
  if (is_aside(t)) return make(Line::Kind::Aside, t);
  const bool bracketed = t.starts_with('[') || t.starts_with('(');
  if (!bracketed)
    if (auto c = writer_turn(t, stamped)) return finish(turn_start(std::move(*c)));
  if (t.starts_with("**"))
    if (auto c = bold_turn(t)) return finish(turn_start(std::move(*c)));
  if (bracketed) {
    // A leading time is read as other tools write it; a label that only
    // begins with a bracket («[Bot] Notes (0:05): hi») is the program's own.
    if (auto bt = bracket_time(t)) return finish(turn_start(after_bracket(*bt)));
    if (auto c = writer_turn(t, stamped)) return finish(turn_start(std::move(*c)));
    return make(Line::Kind::Text, t);
  }
  if (auto l = leading_clock(t)) return finish(std::move(*l));
  if (auto l = trailing_clock(t)) return finish(std::move(*l));
  if (auto l = label_then_bracket(t)) return finish(std::move(*l));
  if (auto prefix = name_prefix(t)) {
    Cand c;
    c.speaker = std::move(prefix->first);
    c.text = std::move(prefix->second);
    return finish(turn_start(std::move(c)));
  }
  return make(Line::Kind::Text, t);
}

}  // namespace qarn_import::text
