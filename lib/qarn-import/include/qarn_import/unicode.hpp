// Unicode character classes, trimming and lower-casing, first written for the
// import readers and shared with the core and the agent store through
// qarn_core/text/unicode.hpp. Imported files come from anywhere, so every
// reader must give the same answer on every machine: the classes and the
// case mapping come from ICU, never from the C library's locale. Every function here walks UTF-8
// byte by byte and tolerates ill-formed sequences (a bad byte counts as one
// character of no class and is copied unchanged).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn_import::uni {

// A decoded character: `cp` is negative for an ill-formed sequence, `len`
// is always at least 1 while bytes remain.
struct Char {
  char32_t cp;
  bool valid;
  std::size_t len;
};

// The character at byte `i` of `s` (i < s.size()).
Char at(std::string_view s, std::size_t i);
// The character that ends at byte `i` (exclusive; i > 0).
Char before(std::string_view s, std::size_t i);

bool is_space(char32_t c);
bool is_alpha(char32_t c);
bool is_numeric(char32_t c);
bool is_alnum(char32_t c);
bool is_upper(char32_t c);
// A letter that has no case (Han, Kana, Hangul, Arabic, Hebrew, Thai,
// Devanagari, ...): the Unicode category "other letter".
bool is_caseless_letter(char32_t c);
// A combining mark (vowel signs, viramas, tone marks) that belongs to the
// letter before it.
bool is_mark(char32_t c);
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_alpha(c); }

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Drops every leading and trailing `c` (one ASCII byte).
std::string_view trim_char(std::string_view s, char c);

// Full Unicode lower-casing (one character may become several).
std::string lower(std::string_view s);
// Number of characters (an ill-formed byte counts as one).
std::size_t char_count(std::string_view s);
void append(std::string& out, char32_t c);

// Calls `each` with every piece between runs of white space, in order.
template <class Each>
void for_each_word(std::string_view s, Each&& each) {
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    Char c = at(s, i);
    bool space = c.valid && is_space(c.cp);
    if (space && start != std::string_view::npos) {
      each(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += c.len;
  }
  if (start != std::string_view::npos) each(s.substr(start));
}
// The pieces between runs of white space; no empty pieces.
std::vector<std::string_view> split_ws(std::string_view s);
// How many pieces `split_ws` gives, without keeping them.
std::size_t word_count(std::string_view s);
// The pieces joined with single spaces: trims and collapses white space.
std::string collapse_ws(std::string_view s);

// Replaces every occurrence of `from` (non-empty) by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::string remove_all(std::string_view s, std::string_view what);

// What ends a line in `text`: a line feed, or a carriage return in a text
// that has carriage returns and no line feed at all (old Mac files, which
// WebVTT and Markdown allow). A text that mixes them is cut at its line
// feeds only, so doubled "\r\r\n" endings never make extra blank lines.
char line_break(std::string_view text);
// The lines of a text cut at its `line_break`, every carriage return before
// a line feed dropped; a break at the very end starts no further line.
std::vector<std::string_view> split_lines(std::string_view text);

// The lines `split_lines` gives, one at a time: readers of large files walk
// them without holding a view of every line.
class LineWalker {
 public:
  explicit LineWalker(std::string_view text) : text_(text), break_(line_break(text)) {}
  // The next line; none after the last.
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  char break_;
  std::size_t pos_ = 0;
};

// Lines kept in one string, joined with line feeds: a long run of short
// lines costs its bytes, not an allocation each. The lines must hold no line
// feed (lines cut by `split_lines` never do).
class JoinedLines {
 public:
  void push_back(std::string_view line);
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::string_view front() const { return std::string_view(text_).substr(0, text_.find('\n')); }
  const std::string& joined() const { return text_; }
  // Calls `each` with every line in order.
  template <class Each>
  void for_each(Each&& each) const {
    std::string_view rest = text_;
    for (std::size_t i = 0; i < count_; ++i) {
      auto end = rest.find('\n');
      each(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

bool starts_with_icase_ascii(std::string_view s, std::string_view prefix);
bool ends_with_icase_ascii(std::string_view s, std::string_view suffix);

}  // namespace qarn_import::uni
