// Small text helpers for every layer: ASCII case, hexadecimal digits, and
// white-space trimming and splitting that knows the Unicode White_Space
// characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qarn_support {

// ASCII letters a-z upper-cased; every other byte unchanged.
std::string ascii_upper(std::string_view text);
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// ASCII letters A-Z lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// True when the two texts are equal ignoring ASCII case.
bool iequals_ascii(std::string_view a, std::string_view b);

// The ASCII punctuation characters: those a backslash escapes in Markdown,
// so the program's Markdown writers escape no other and its readers decode
// these.
constexpr bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// The value of a hexadecimal digit in either case; -1 for any other byte.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text without white space at either end: ASCII white space and the other
// Unicode White_Space characters (no-break space, ideographic space, ...), so
// that a name pasted from elsewhere trims the same as one typed.
std::string_view trim(std::string_view text);
// The non-empty pieces of `text` between runs of the same white space.
std::vector<std::string_view> split_space(std::string_view text);

}  // namespace qarn_support
