// The meeting list's one line of a summary: summaries are Markdown written by
// assistants, so the line is the first paragraph (or the first list item when
// the summary opens with a list) with the markup taken out, short enough for
// one row of the list.
#include <algorithm>
#include <ranges>

#include "corvane/views/dto.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"

namespace corvane::dto {
namespace {

constexpr std::size_t kMaxChars = 220;
constexpr std::string_view kEllipsis = "…";

bool is_block_break(std::string_view line) {
  return line.empty() || line.starts_with("#") || line.starts_with("---") || line.starts_with("|") ||
         line.starts_with("```");
}

// The item's text after its marker ("- ", "* ", "+ ", "12. ", "3) "); none
// when the line is not a list item.
std::optional<std::string_view> list_item_text(std::string_view line) {
  for (std::string_view marker : {"- ", "* ", "+ "})
    if (line.starts_with(marker)) return line.substr(marker.size());
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  auto rest = line.substr(digits);
  if (rest.starts_with(". ") || rest.starts_with(") ")) return rest.substr(2);
  return std::nullopt;
}

std::string_view strip_leading(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// The paragraph or list item the line is made of, before cleaning.
std::string first_block(std::string_view markdown) {
  std::string collected;
  for (auto piece : markdown | std::views::split('\n')) {
    std::string_view line(piece.begin(), piece.end());
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = qarn_core::trim(line);
    if (is_block_break(line)) {
      if (!collected.empty()) break;
      continue;
    }
    if (auto item = list_item_text(line)) {
      if (!collected.empty()) break;
      return std::string(qarn_core::trim(strip_leading(strip_leading(*item, "[ ] "), "[x] ")));
    }
    while (line.starts_with('>')) line.remove_prefix(1);
    line = qarn_core::trim(line);
    if (!collected.empty()) collected += ' ';
    collected += line;
  }
  return collected;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = qarn_support::next_code_point(text, pos);
    out.push_back(cp == qarn_support::kInvalidCodePoint ? qarn_support::kReplacementCharacter : cp);
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) qarn_support::append_code_point(out, cp);
  return out;
}

// Links become their labels; emphasis and code marks go; an underscore stays
// only inside a word (snake_case), never around one.
std::u32string without_markup(const std::u32string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'[') {
      auto close = text.find(U']', i + 1);
      if (close != std::u32string::npos && close + 1 < text.size() && text[close + 1] == U'(') {
        auto end = text.find(U')', close + 2);
        if (end != std::u32string::npos) {
          out.append(text, i + 1, close - i - 1);
          i = end;
          continue;
        }
      }
      out.push_back(c);
    } else if (c == U'*' || c == U'`') {
      continue;
    } else if (c == U'_') {
      bool inside_word = i > 0 && i + 1 < text.size() && qarn_core::is_letter_or_digit(text[i - 1]) &&
                         qarn_core::is_letter_or_digit(text[i + 1]);
      if (inside_word) out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u32string collapse_space(const std::u32string& text) {
  std::u32string out;
  bool pending_space = false;
  for (char32_t c : text) {
    if (qarn_support::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

// The first kMaxChars characters, ended at a word boundary and without
// dangling punctuation, so the ellipsis never follows a comma or a colon.
std::u32string shortened(std::u32string text) {
  text.resize(kMaxChars);
  if (auto space = text.rfind(U' '); space != std::u32string::npos) text.resize(space);
  while (!text.empty() && std::u32string_view(U" ,-:;").find(text.back()) != std::u32string_view::npos)
    text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> one_line(std::string_view markdown) {
  auto line = collapse_space(without_markup(decode(first_block(markdown))));
  if (line.empty()) return std::nullopt;
  if (line.size() <= kMaxChars) return encode(line);
  return encode(shortened(std::move(line))) + std::string(kEllipsis);
}

}  // namespace corvane::dto
