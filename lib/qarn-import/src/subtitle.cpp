#include "qarn_import/subtitle.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include "qarn_import/labels.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/time.hpp"
#include "qarn_import/timing.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_import::subtitle {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), uni::is_ascii_digit);
}

bool block_keyword(std::string_view line) {
  for (std::string_view word : {"NOTE", "STYLE", "REGION"}) {
    if (line == word) return true;
    if (line.starts_with(word) && (line[word.size()] == ' ' || line[word.size()] == '\t')) return true;
  }
  return false;
}

// «Label: text», the cue the program's own captions write for every turn,
// whatever the label: the label and the trimmed text.
std::optional<std::pair<std::string, std::string>> written_label(std::string_view text) {
  // A display name, not a sentence.
  constexpr std::size_t kMaxLabelChars = 100;
  auto colon = text.find(": ");
  if (colon == std::string_view::npos && text.ends_with(':')) colon = text.size() - 1;
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view label = uni::trim(text.substr(0, colon));
  if (label.empty() || uni::char_count(label) > kMaxLabelChars) return std::nullopt;
  return std::pair{std::string(label), std::string(uni::trim(text.substr(colon + 1)))};
}

// The speaker prefix of every cue, by one rule for the whole file. Where
// every cue opens with a label, the file is laid out as the program's own
// captions are, and a label stands by its evidence: it reads as a name, or
// at least as no sentence («Room 4B», «mara lind», an address); or, in a
// file whose labels name speakers, it recurs («Fun fact:» said by someone
// the meeting service named so). No heading, reply or phrase that names no
// one stands («Note:», «Yes:», «Step 1:»), nor, once, a sentence before a
// colon («Quick question: who books it?»), nor a phrase said again and
// again where no label names anyone («For example:»). Otherwise a name is
// believed only when it recurs, since one «Word:» in a subtitle is more
// likely a line of dialogue than a speaker.
std::vector<std::optional<std::pair<std::string, std::string>>> speaker_prefixes(const std::vector<Cue>& cues) {
  using Prefix = std::optional<std::pair<std::string, std::string>>;
  std::vector<Prefix> named, written;
  bool every_named = true, every_written = cues.size() >= 2;
  std::map<std::string, std::size_t, std::less<>> counts, written_counts;
  for (const auto& c : cues) {
    named.push_back(c.speaker ? std::nullopt : text::name_prefix(c.text));
    written.push_back(c.speaker ? std::nullopt : written_label(c.text));
    if (named.back()) ++counts[named.back()->first];
    if (written.back()) ++written_counts[written.back()->first];
    every_named = every_named && (c.speaker || named.back());
    every_written = every_written && (c.speaker || written.back());
  }
  if (every_written) {
    struct Judged {
      bool speaker = false, phrase = false, no_one = false;
      std::size_t count = 0;
    };
    std::map<std::string_view, Judged, std::less<>> judged;
    bool names_speakers = false;
    for (const auto& [label, count] : written_counts) {
      const Judged j{labels::is_speaker(label), labels::reads_as_phrase(label), labels::names_no_one(label), count};
      names_speakers = names_speakers || (j.speaker && !j.no_one);
      judged.emplace(label, j);
    }
    for (auto& prefix : written) {
      if (!prefix) continue;
      const Judged& j = judged.find(prefix->first)->second;
      const bool evidence = j.speaker || !j.phrase || (names_speakers && j.count >= 2);
      if (!evidence || j.no_one) prefix.reset();
    }
    return written;
  }
  if (every_named) return named;
  for (auto& prefix : named)
    if (prefix && !labels::is_cluster_label(prefix->first) && counts[prefix->first] < 2) prefix.reset();
  return named;
}

}  // namespace

std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>> timing(std::string_view line) {
  auto arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  auto start = time::parse_clock(line.substr(0, arrow));
  if (!start) return std::nullopt;
  // The end clock runs to the first byte no clock has: cue settings may
  // follow it with or without a space («00:02.000line:40%»).
  std::string_view after = uni::trim_start(line.substr(arrow + 3));
  auto end = time::parse_clock(after.substr(0, after.find_first_not_of("0123456789:.,")));
  if (!end) return std::nullopt;
  return std::pair{*start, *end >= *start ? end : std::nullopt};
}

std::vector<Cue> cues(std::string_view text, bool webvtt) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string_view> raw = uni::split_lines(text);
  std::vector<std::string_view> lines = raw;
  for (auto& line : lines) line = uni::trim(line);
  std::size_t first_non_empty = std::find_if(lines.begin(), lines.end(), [](auto l) { return !l.empty(); }) -
                                lines.begin();
  // In WebVTT only an empty line is blank: a line of spaces is cue text.
  auto blank = [&](std::size_t i) { return webvtt ? raw[i].empty() : lines[i].empty(); };

  std::vector<Cue> out;
  std::optional<OpenCue> open;
  bool skipping = false;
  bool prev_empty = true;
  auto close = [&] {
    if (open) std::ranges::move(cue_parts(*open, webvtt), std::back_inserter(out));
    open.reset();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    bool was_empty = prev_empty;
    prev_empty = blank(i);
    if (blank(i)) {
      close();
      skipping = false;
      continue;
    }
    auto times = timing(line);
    if (times) {
      close();
      open = OpenCue{times->first, times->second, {}};
      skipping = false;
      continue;
    }
    if (skipping) continue;
    if (webvtt && !open && was_empty) {
      if ((i == first_non_empty && line.starts_with("WEBVTT")) || block_keyword(line)) skipping = true;
      continue;
    }
    if (!open) continue;
    // SRT without blank lines: the next cue's number stands right before
    // its timing line.
    if (all_digits(line) && i + 1 < lines.size() && timing(lines[i + 1])) continue;
    if (!line.empty()) open->lines.emplace_back(line);
  }
  close();
  return out;
}

Transcript transcript(Format format, std::string_view name, const std::vector<Cue>& cues) {
  const auto prefixes = speaker_prefixes(cues);
  Transcript t;
  t.format = format;
  if (auto d = time::find_date(name)) t.when = When{*d};
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const auto& c = cues[i];
    TranscriptTurn turn{c.speaker, c.start_ms, c.end_ms, c.text};
    if (const auto& prefix = prefixes[i]) {
      turn.speaker = prefix->first;
      turn.text = prefix->second;
    }
    if (!turn.text.empty()) t.turns.push_back(std::move(turn));
  }
  timing::finish_timing(t);
  return t;
}

Transcript parse_srt(std::string_view name, std::string_view text) {
  return transcript(Format::Srt, name, cues(text, false));
}

Transcript parse_vtt(std::string_view name, std::string_view text) {
  return transcript(Format::Vtt, name, cues(text, true));
}

}  // namespace qarn_import::subtitle
