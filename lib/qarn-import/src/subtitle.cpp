#include "qarn_import/subtitle.hpp"

#include <algorithm>
#include <map>

#include "qarn_import/labels.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/time.hpp"
#include "qarn_import/timing.hpp"
#include "unicode.hpp"

namespace qarn_import::subtitle {
namespace {

constexpr std::size_t kMaxEntityNameChars = 11;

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

std::optional<char32_t> numeric_entity(std::string_view name) {
  // name is what follows "&#".
  int base = 10;
  if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
    base = 16;
    name.remove_prefix(1);
  }
  if (!name.empty() && name[0] == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : name) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v > 0x10FFFF) return std::nullopt;
  }
  if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(v);
}

std::optional<std::string> entity(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return " ";
  if (name == "lrm" || name == "rlm") return "";
  if (name.starts_with('#')) {
    if (auto cp = numeric_entity(name.substr(1))) {
      std::string out;
      uni::append(out, *cp);
      return out;
    }
  }
  return std::nullopt;
}

// The voice name of the first <v ...> tag, when it has one.
std::optional<std::string> voice(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    auto k = text.find("<v", from);
    if (k == std::string_view::npos) return std::nullopt;
    char next = k + 2 < text.size() ? text[k + 2] : '\0';
    if (next != ' ' && next != '\t' && next != '.') {
      from = k + 2;
      continue;
    }
    auto close = text.find('>', k + 2);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view annotation = text.substr(k + 2, close - k - 2);
    if (annotation.starts_with('.')) {
      auto sp = annotation.find_first_of(" \t");
      annotation = sp == std::string_view::npos ? std::string_view{} : annotation.substr(sp);
    }
    std::string name = decode_entities(uni::trim(annotation));
    if (name.empty()) return std::nullopt;
    return name;
  }
}

// Drops <tags> and {\override} tags; a "<" or "{" that starts no tag stays.
// A tag ends at the first closer unless another "<" or "{" comes first, so
// each byte is looked at a bounded number of times.
std::string strip_markup(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    char close = 0;
    if (c == '<' && i + 1 < text.size() && (text[i + 1] == '/' || uni::is_ascii_alnum(text[i + 1]))) close = '>';
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '\\') close = '}';
    if (close) {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != close && text[j] != '<' && text[j] != '{') ++j;
      if (j < text.size() && text[j] == close) {
        i = j + 1;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace

std::string decode_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      // Only a ";" among the next twelve characters (at most 48 bytes) can
      // close a reference, so a text full of "&" stays linear.
      auto window = text.substr(i + 1, 4 * (kMaxEntityNameChars + 1));
      auto k = window.find(';');
      auto semi = k == std::string_view::npos ? k : i + 1 + k;
      if (semi != std::string_view::npos) {
        std::string_view name = text.substr(i + 1, semi - i - 1);
        std::size_t chars = uni::char_count(name);
        if (chars >= 1 && chars <= kMaxEntityNameChars) {
          if (auto replacement = entity(name)) {
            out.append(*replacement);
            i = semi + 1;
            continue;
          }
        }
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>> timing(std::string_view line) {
  auto arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  auto start = time::parse_clock(line.substr(0, arrow));
  if (!start) return std::nullopt;
  auto after = uni::split_ws(line.substr(arrow + 3));
  if (after.empty()) return std::nullopt;
  auto end = time::parse_clock(after[0]);
  if (!end) return std::nullopt;
  return std::pair{*start, *end >= *start ? end : std::nullopt};
}

Cue cue(const OpenCue& open, bool webvtt) {
  std::string joined;
  for (const auto& line : open.lines) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(line);
  }
  Cue c;
  c.start_ms = open.start_ms;
  c.end_ms = open.end_ms;
  if (webvtt) c.speaker = voice(joined);
  c.text = uni::collapse_ws(decode_entities(strip_markup(joined)));
  return c;
}

std::vector<Cue> cues(std::string_view text, bool webvtt) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines = uni::split_lines(text);
  for (auto& line : lines) line = uni::trim(line);
  std::size_t first_non_empty = std::find_if(lines.begin(), lines.end(), [](auto l) { return !l.empty(); }) -
                                lines.begin();

  std::vector<Cue> out;
  std::optional<OpenCue> open;
  bool skipping = false;
  bool prev_empty = true;
  auto close = [&] {
    if (open) out.push_back(cue(*open, webvtt));
    open.reset();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    bool was_empty = prev_empty;
    prev_empty = line.empty();
    if (line.empty()) {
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
    open->lines.emplace_back(line);
  }
  close();
  return out;
}

Transcript transcript(Format format, std::string_view name, const std::vector<Cue>& cues) {
  std::vector<std::optional<std::pair<std::string, std::string>>> prefixes;
  std::map<std::string, std::size_t, std::less<>> counts;
  for (const auto& c : cues) {
    prefixes.push_back(c.speaker ? std::nullopt : text::name_prefix(c.text));
    if (prefixes.back()) ++counts[prefixes.back()->first];
  }
  Transcript t;
  t.format = format;
  if (auto d = time::find_date(name)) t.when = When{*d};
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const auto& c = cues[i];
    TranscriptTurn turn{c.speaker, c.start_ms, c.end_ms, c.text};
    if (const auto& prefix = prefixes[i];
        prefix && (labels::is_cluster_label(prefix->first) || counts[prefix->first] >= 2)) {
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
