#include "qarn_import/unicode.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "qarn_support/text.hpp"

namespace qarn_import::uni {

Char at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, true, 1};
  // Texts over 2 GiB never reach the readers (files are capped far below),
  // but the index arithmetic must not wrap if one did.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + i);
  int32_t len = static_cast<int32_t>(std::min<std::size_t>(s.size() - i, 8));
  int32_t k = 0;
  UChar32 c;
  U8_NEXT(p, k, len, c);
  if (k < 1) k = 1;
  if (c < 0) return {0xFFFD, false, static_cast<std::size_t>(k)};
  return {static_cast<char32_t>(c), true, static_cast<std::size_t>(k)};
}

Char before(std::string_view s, std::size_t i) {
  std::size_t start = i - 1;
  std::size_t steps = 0;
  while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++steps;
  }
  Char c = at(s, start);
  if (start + c.len == i) return c;
  return {0xFFFD, false, 1};
}

// ASCII answers directly (tab to carriage return, and the space), as for
// the classes below: every reader asks it for every character.
bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}
// ASCII answers directly: most text is ASCII, and the meeting search asks
// for every character of every summary.
bool is_alpha(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(static_cast<char>(c));
  return u_isUAlphabetic(static_cast<UChar32>(c));
}
bool is_numeric(char32_t c) {
  if (c < 0x80) return is_ascii_digit(static_cast<char>(c));
  auto cat = u_charType(static_cast<UChar32>(c));
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}
bool is_alnum(char32_t c) { return is_alpha(c) || is_numeric(c); }
bool is_upper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool is_caseless_letter(char32_t c) { return c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_OTHER_LETTER; }
bool is_mark(char32_t c) {
  if (c < 0x80) return false;
  auto cat = u_charType(static_cast<UChar32>(c));
  return cat == U_NON_SPACING_MARK || cat == U_COMBINING_SPACING_MARK || cat == U_ENCLOSING_MARK;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Char c = at(s, i);
    if (!c.valid || !is_space(c.cp)) break;
    i += c.len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    Char c = before(s, end);
    if (!c.valid || !is_space(c.cp)) break;
    end -= c.len;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return qarn_support::trim(s); }

std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

void append(std::string& out, char32_t c) {
  char buf[4];
  int32_t n = 0;
  UBool err = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, static_cast<UChar32>(c), err);
  if (!err) out.append(buf, static_cast<std::size_t>(n));
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(qarn_support::ascii_lower(static_cast<char>(b)));
      ++i;
      continue;
    }
    Char c = at(s, i);
    if (!c.valid) {
      out.append(s.substr(i, c.len));
    } else {
      // Full mapping (İ becomes i and a combining dot), one character at a
      // time so that no locale or context changes the answer.
      UChar src[2];
      int32_t n = 0;
      U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c.cp));
      UChar dst[8];
      UErrorCode status = U_ZERO_ERROR;
      int32_t m = u_strToLower(dst, 8, src, n, "", &status);
      if (U_FAILURE(status) || m > 8) {
        out.append(s.substr(i, c.len));
      } else {
        for (int32_t k = 0; k < m;) {
          UChar32 cp;
          U16_NEXT(dst, k, m, cp);
          append(out, static_cast<char32_t>(cp));
        }
      }
    }
    i += c.len;
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += at(s, i).len) ++n;
  return n;
}

std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  for_each_word(s, [&](std::string_view word) { out.push_back(word); });
  return out;
}

std::size_t word_count(std::string_view s) {
  std::size_t n = 0;
  for_each_word(s, [&](std::string_view) { ++n; });
  return n;
}

std::string collapse_ws(std::string_view s) {
  std::string out;
  for_each_word(s, [&](std::string_view word) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  });
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (true) {
    auto k = s.find(from, i);
    if (k == std::string_view::npos) break;
    out.append(s.substr(i, k - i));
    out.append(to);
    i = k + from.size();
  }
  out.append(s.substr(i));
  return out;
}

std::string remove_all(std::string_view s, std::string_view what) { return replace_all(s, what, {}); }

char line_break(std::string_view text) {
  return text.find('\n') == std::string_view::npos ? '\r' : '\n';
}

std::optional<std::string_view> LineWalker::next() {
  if (pos_ >= text_.size()) return std::nullopt;
  auto end = text_.find(break_, pos_);
  if (end == std::string_view::npos) {
    auto last = text_.substr(pos_);
    pos_ = text_.size();
    return last;
  }
  std::string_view line = text_.substr(pos_, end - pos_);
  while (line.ends_with('\r')) line.remove_suffix(1);
  pos_ = end + 1;
  return line;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Reserved exactly: for a file of short lines the vector is the larger part.
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), line_break(text))) + 1);
  LineWalker walker(text);
  while (auto line = walker.next()) lines.push_back(*line);
  return lines;
}

void JoinedLines::push_back(std::string_view line) {
  if (count_++) text_.push_back('\n');
  text_.append(line);
}

bool starts_with_icase_ascii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && qarn_support::iequals_ascii(s.substr(0, prefix.size()), prefix);
}

bool ends_with_icase_ascii(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && qarn_support::iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace qarn_import::uni
