// What a caption cue's text lines say: markup and character references
// removed, and who says what: a WebVTT voice tag names the speaker of the
// text after it, and dialogue lines that open with a dash («- Hi.» /
// «- Hello.») are two speakers sharing one cue.
#include <algorithm>
#include <cstdint>

#include "qarn_import/subtitle.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::subtitle {
namespace {

constexpr std::size_t kMaxEntityNameChars = 11;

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
    const int d = qarn_support::hex_value(c);
    if (d < 0 || d >= base) return std::nullopt;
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

// Whether a WebVTT time tag («<00:01.480>», «<01:02:03.000>») starts at `at`,
// the "<": digits, colons, one full stop and blanks, with a colon, up to a
// ">". A tag whose time does not read («<00:01.000 >») is a tag all the
// same, which players drop. Only the few bytes such a tag can take are
// looked at.
bool time_tag_at(std::string_view text, std::size_t at) {
  constexpr std::size_t kLongestTimeTag = 24;
  auto close = text.substr(0, at + kLongestTimeTag).find('>', at);
  if (close == std::string_view::npos) return false;
  auto inside = text.substr(at + 1, close - at - 1);
  return inside.find(':') != std::string_view::npos &&
         inside.find_first_not_of("0123456789:. \t") == std::string_view::npos &&
         std::count(inside.begin(), inside.end(), '.') <= 1;
}

// The tags subtitle files other than WebVTT carry: the styles of SRT and
// the WebVTT tags converters leave in them. Anything else between "<" and
// ">" is what was said.
bool srt_tag_at(std::string_view text, std::size_t at) {
  static constexpr std::string_view kTags[] = {"b", "i", "u", "s", "font", "br", "v", "c", "lang", "ruby", "rt"};
  std::size_t from = at + 1;
  if (from < text.size() && text[from] == '/') ++from;
  std::size_t end = from;
  while (end < text.size() && uni::is_ascii_alpha(text[end])) ++end;
  if (end == from || end >= text.size()) return false;
  const std::string name = qarn_support::ascii_lower(text.substr(from, end - from));
  if (std::find(std::begin(kTags), std::end(kTags), name) == std::end(kTags)) return false;
  const char after = text[end];
  return after == '>' || after == ' ' || after == '\t' || after == '.' || after == '/';
}

// Drops <tags> and {\override} tags; a "<" or "{" that starts no tag stays.
// In WebVTT a "<" before a letter or "/" opens a tag, and one before a digit
// a time tag («from <5 to >10» is text); elsewhere only the known tags do.
// A tag ends at the first closer unless another "<" or "{" comes first, so
// each byte is looked at a bounded number of times.
std::string strip_markup(std::string_view text, bool webvtt) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    char close = 0;
    if (c == '<' && i + 1 < text.size()) {
      const char next = text[i + 1];
      const bool opens = webvtt ? next == '/' || uni::is_ascii_alpha(next) ||
                                      (uni::is_ascii_digit(next) && time_tag_at(text, i))
                                : srt_tag_at(text, i);
      if (opens) close = '>';
    }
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

// Where each voice tag («<v Mara>», «<v.loud Mara>») of a cue's text starts;
// a "<v" followed by anything else, or with no ">" after it, is none.
std::vector<std::size_t> voice_tags(std::string_view text) {
  std::vector<std::size_t> out;
  const std::size_t last_close = text.rfind('>');
  for (auto k = text.find("<v"); k != std::string_view::npos; k = text.find("<v", k + 2)) {
    char next = k + 2 < text.size() ? text[k + 2] : '\0';
    if ((next == ' ' || next == '\t' || next == '.') && last_close != std::string_view::npos && last_close > k)
      out.push_back(k);
  }
  return out;
}

// The name of the voice tag that opens `part` (which runs to the next voice
// tag, so each byte is looked at once); classes written before the name are
// dropped, and a tag without a name or without its ">" gives none.
std::optional<std::string> voice_name(std::string_view part) {
  auto close = part.find('>');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view annotation = part.substr(2, close - 2);
  if (annotation.starts_with('.')) {
    auto sp = annotation.find_first_of(" \t");
    annotation = sp == std::string_view::npos ? std::string_view{} : annotation.substr(sp);
  }
  std::string name = decode_entities(uni::trim(annotation));
  if (name.empty()) return std::nullopt;
  return name;
}

// The text as a viewer sees it: tags gone, entities decoded, white space
// collapsed.
std::string shown(std::string_view text, bool webvtt) {
  return uni::collapse_ws(decode_entities(strip_markup(text, webvtt)));
}

// A dialogue line opens with a dash that marks a change of speaker
// («- Hi.», «-Hi.»); «--» and «-5» are no such dash.
bool dialogue_line(std::string_view shown_line) {
  return shown_line.size() > 1 && shown_line[0] == '-' && shown_line[1] != '-' &&
         !uni::is_ascii_digit(shown_line[1]);
}

// The speakers' parts of a cue written as dialogue lines, one speaker per
// line: the cue's first line and at least one more open with a dash. A line
// without a dash continues the part above it. None for any other cue.
std::optional<std::vector<std::string>> dialogue(const std::vector<std::string>& lines, bool webvtt) {
  std::vector<std::string> said;
  for (const auto& line : lines)
    if (std::string s = shown(line, webvtt); !s.empty()) said.push_back(std::move(s));
  auto dashed = std::count_if(said.begin(), said.end(), [](const std::string& s) { return dialogue_line(s); });
  if (said.empty() || !dialogue_line(said.front()) || dashed < 2) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& s : said) {
    if (dialogue_line(s)) {
      parts.emplace_back(uni::trim(std::string_view(s).substr(1)));
    } else {
      parts.back().append(" ").append(s);
    }
  }
  return parts;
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

std::vector<Cue> cue_parts(const OpenCue& open, bool webvtt) {
  auto part = [&](std::string text, std::optional<std::string> speaker) {
    return Cue{open.start_ms, open.end_ms, std::move(text), std::move(speaker)};
  };
  std::string joined;
  for (const auto& line : open.lines) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(line);
  }
  if (auto tags = webvtt ? voice_tags(joined) : std::vector<std::size_t>{}; !tags.empty()) {
    // Text before the first voice tag goes with the first voice.
    std::vector<Cue> out;
    const std::string_view text = joined;
    for (std::size_t k = 0; k < tags.size(); ++k) {
      std::size_t from = k == 0 ? 0 : tags[k];
      std::size_t to = k + 1 < tags.size() ? tags[k + 1] : text.size();
      out.push_back(part(shown(text.substr(from, to - from), webvtt), voice_name(text.substr(tags[k], to - tags[k]))));
    }
    return out;
  }
  if (auto said = dialogue(open.lines, webvtt)) {
    std::vector<Cue> out;
    for (auto& text : *said) out.push_back(part(std::move(text), std::nullopt));
    return out;
  }
  return {part(shown(joined, webvtt), std::nullopt)};
}

}  // namespace qarn_import::subtitle
