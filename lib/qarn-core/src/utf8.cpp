#include "qarn_core/utf8.hpp"

#include <cstdint>

namespace qarn_core {
namespace {

// One decoded code point and the number of bytes it took; `ok` is false for a
// byte that does not start a well-formed sequence (then `size` is 1).
struct Decoded {
  char32_t code = 0;
  std::size_t size = 1;
  bool ok = false;
};

Decoded decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t size = 0;
  char32_t code = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) size = 2, code = lead & 0x1F, min = 0x80;
  else if ((lead & 0xF0) == 0xE0) size = 3, code = lead & 0x0F, min = 0x800;
  else if ((lead & 0xF8) == 0xF0) size = 4, code = lead & 0x07, min = 0x10000;
  else return {};
  if (at + size > text.size()) return {};
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, size, true};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    auto d = decode_at(text, at);
    if (!d.ok) return false;
    at += d.size;
  }
  return true;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += decode_at(text, at).size;
  return count;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last code point that is not white space
  bool leading = true;
  for (std::size_t at = 0; at < text.size();) {
    auto d = decode_at(text, at);
    bool space = d.ok && is_unicode_space(d.code);
    if (leading && space) begin = at + d.size;
    if (!space) leading = false, end = at + d.size;
    at += d.size;
  }
  return end > begin ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace qarn_core
