// Attendees of a meeting note, gathered from the front matter, a speakers
// line of recorder apps, «Attendees:» header lines and people sections.
#include <algorithm>
#include <array>
#include <set>

#include "qarn_import/labels.hpp"
#include "qarn_import/note_items.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::note {
namespace {

constexpr std::size_t kMaxNameChars = 60;
constexpr std::size_t kMaxBoldLabelChars = 40;

// The attendee list keeps the first spelling of a name; a later one equal
// to it ignoring ASCII case is the same person.
class NameList {
 public:
  void add(std::string name) {
    if (seen_.insert(qarn_support::ascii_lower(name)).second) names_.push_back(std::move(name));
  }
  std::vector<std::string> take() { return std::move(names_); }

 private:
  std::vector<std::string> names_;
  std::set<std::string> seen_;
};

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// Pieces of a speakers field split at middle dots outside brackets.
std::vector<std::string_view> split_at_dots(std::string_view field) {
  static constexpr std::string_view kDot = "\u00B7";
  std::vector<std::string_view> pieces;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < field.size();) {
    char c = field[i];
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (depth <= 0 && field.substr(i).starts_with(kDot)) {
      pieces.push_back(field.substr(start, i - start));
      i += kDot.size();
      start = i;
      continue;
    }
    ++i;
  }
  pieces.push_back(field.substr(start));
  return pieces;
}

bool attendees_abroad(std::string_view key) {
  return std::find(std::begin(kAttendeeHeadingsAbroad), std::end(kAttendeeHeadingsAbroad), key) !=
         std::end(kAttendeeHeadingsAbroad);
}

std::optional<std::string> speaker_piece(std::string_view piece) {
  bool wiki = piece.find("[[") != std::string_view::npos;
  std::string stripped = uni::remove_all(uni::remove_all(labels::plain_wikilinks(piece), "*"), "`");
  std::string_view t = uni::trim(stripped);
  std::string_view s = t;
  if (auto k = s.find("->"); k != std::string_view::npos) {
    s = uni::trim(s.substr(k + 2));
  } else if (auto k2 = s.find("\u2192"); k2 != std::string_view::npos) {
    s = uni::trim(s.substr(k2 + 3));
  }
  std::size_t cut = std::min(s.find_first_of(";(,"), s.find(". "));
  if (cut != std::string_view::npos) s = s.substr(0, cut);
  s = uni::trim(s);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  s = uni::trim(s);
  if (s.empty() || labels::is_cluster_label(s)) return std::nullopt;
  if (labels::is_name_like(s)) return std::string(s);
  if (wiki && t.starts_with(s)) return std::string(s);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> person(std::string_view text, bool lenient) {
  if (text.find("[[") != std::string_view::npos) lenient = true;
  std::string s = uni::remove_all(uni::remove_all(labels::plain_wikilinks(text), "*"), "`");
  std::string_view t = s;
  t = uni::trim(t.substr(0, t.find('(')));
  if (t.empty() || uni::char_count(t) > kMaxNameChars || labels::is_cluster_label(t)) return std::nullopt;
  if (labels::is_name_like(t)) return std::string(t);
  if (lenient && t.find(':') == std::string_view::npos) return std::string(t);
  return std::nullopt;
}

std::optional<std::string> attendee(std::string_view text, bool lenient) {
  static constexpr std::array<std::string_view, 10> kAbsent = {
      "not present", "not on the call", "not on call", "not in the meeting", "not at the meeting",
      "not in attendance", "did not attend", "didn't attend", "not attending", "absent"};
  std::string low = uni::lower(text);
  if (auto open = low.find('('); open != std::string::npos) {
    std::string_view tail = std::string_view(low).substr(open);
    for (auto phrase : kAbsent)
      if (tail.find(phrase) != std::string_view::npos) return std::nullopt;
  }
  return person(text, lenient);
}

std::vector<std::string> speakers_field(std::string_view header) {
  std::size_t at = std::string_view::npos;
  std::size_t marker_len = 0;
  for (std::string_view marker : {"**Speakers:**", "**Speaker:**", "**Speakers**:"}) {
    if (auto k = header.find(marker); k != std::string_view::npos) {
      at = k;
      marker_len = marker.size();
      break;
    }
  }
  if (at == std::string_view::npos) return {};
  std::string_view field = header.substr(at + marker_len);
  // The field ends at the next bold label such as «**Date:**».
  std::vector<std::size_t> stars;
  for (auto k = field.find("**"); k != std::string_view::npos; k = field.find("**", k + 2)) stars.push_back(k);
  for (std::size_t i = 0; i + 1 < stars.size(); i += 2) {
    std::string_view inside = field.substr(stars[i] + 2, stars[i + 1] - stars[i] - 2);
    if (inside.find(':') != std::string_view::npos && uni::char_count(inside) <= kMaxBoldLabelChars) {
      field = field.substr(0, stars[i]);
      break;
    }
  }
  std::string flat(field);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::vector<std::string> names;
  for (auto piece : split_at_dots(flat))
    if (auto name = speaker_piece(piece)) names.push_back(std::move(*name));
  return names;
}

bool attendee_section(std::string_view key) {
  return one_of(key, {"people", "present", "attendees", "participants", "who was there"}) || attendees_abroad(key);
}

bool attendee_field(std::string_view line) {
  std::string s = uni::remove_all(line, "**");
  auto colon = text::first_colon(s);
  if (colon == std::string::npos) return false;
  std::string key = uni::lower(uni::trim(std::string_view(s).substr(0, colon)));
  return one_of(key, {"people", "present", "attendee", "attendees", "participants"}) || attendees_abroad(key);
}

std::vector<std::string> attendees(const NoteParts& parts) {
  NameList out;
  if (parts.front_matter) {
    for (auto key : {"attendees", "participants", "people"}) {
      if (const Value* v = parts.front_matter->value(key))
        for (const auto& item : v->items())
          if (auto name = attendee(item, true)) out.add(std::move(*name));
    }
  }
  for (auto& name : speakers_field(parts.header_lines.joined())) out.add(std::move(name));
  parts.header_lines.for_each([&](std::string_view line) {
    if (!attendee_field(line)) return;
    std::string s = uni::remove_all(line, "**");
    const auto colon = text::first_colon(s);
    for (const auto& piece : split_list(std::string_view(s).substr(colon + text::colon_size(s, colon))))
      if (auto name = attendee(piece, false)) out.add(std::move(*name));
  });
  for (const auto& section : parts.sections) {
    if (!attendee_section(section.key)) continue;
    for (const auto& [done, text] : bullets(content(parts.lines, section)))
      if (auto name = attendee(text, false)) out.add(std::move(*name));
  }
  return out.take();
}

}  // namespace qarn_import::note
