#include "qarn_core/text/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core {

std::string unicode_lower(std::string_view text) { return qarn_import::uni::lower(text); }

std::string unicode_upper_first(std::string_view text) {
  if (text.empty()) return {};
  std::int32_t end = 0;
  UChar32 first = 0;
  U8_NEXT(text.data(), end, static_cast<std::int32_t>(text.size()), first);
  if (first < 0) return std::string(text);
  std::string out;
  icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

std::string isolated(std::string_view value) {
  // U+2066 to U+2068 open an isolate and U+2069 closes one: E2 81 A6 to A9.
  constexpr std::string_view kOpen = "\u2068";
  constexpr std::string_view kClose = "\u2069";
  std::string out(kOpen);
  std::size_t open = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool isolate_mark = value.compare(i, 2, "\xE2\x81") == 0 && i + 2 < value.size() &&
                              static_cast<unsigned char>(value[i + 2]) >= 0xA6 &&
                              static_cast<unsigned char>(value[i + 2]) <= 0xA9;
    if (!isolate_mark) {
      out += value[i];
      continue;
    }
    const bool closes = static_cast<unsigned char>(value[i + 2]) == 0xA9;
    if (closes && open == 0) {
      i += 2;
      continue;
    }
    open = closes ? open - 1 : open + 1;
    out.append(value.substr(i, 3));
    i += 2;
  }
  for (; open > 0; --open) out += kClose;
  out += kClose;
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool is_letter_or_digit(char32_t cp) { return qarn_import::uni::is_alnum(cp); }

namespace {

bool separates_lines(char32_t cp) { return (cp >= U'\n' && cp <= U'\r') || cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

}  // namespace

std::string clean_line(std::string_view text) {
  const auto parts_words = [](char32_t cp) { return cp == U'\t' || separates_lines(cp); };
  return qarn_support::strip_controls(qarn_support::replace_code_points(text, parts_words, " "));
}

std::string clean_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A CR LF is one break, not two.
  for (std::size_t pos = 0; pos < text.size();) {
    if (text.compare(pos, 2, "\r\n") == 0) {
      out += '\n';
      pos += 2;
      continue;
    }
    const std::size_t start = pos;
    const char32_t cp = qarn_support::next_code_point(text, pos);
    if (cp == U'\t' || separates_lines(cp)) out += cp == U'\t' ? '\t' : '\n';
    else if (!qarn_support::is_control(cp)) out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string clean_title(std::string_view title) { return clean_line(title); }

std::optional<std::string> shown_title(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  std::string clean = clean_title(*title);
  if (clean.empty()) return std::nullopt;
  return clean;
}

}  // namespace qarn_core
