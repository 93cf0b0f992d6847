#include "qarn_support/text.hpp"

#include "qarn_support/utf8.hpp"

namespace qarn_support {
namespace {

// The length in bytes of a white-space character that starts `text`, or 0.
std::size_t space_at_front(std::string_view text) {
  if (text.empty()) return 0;
  auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || len > text.size()) return 0;
  char32_t c = b0 & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  return is_white_space(c) ? len : 0;
}

// The length in bytes of a white-space character that ends `text`, or 0.
std::size_t space_at_back(std::string_view text) {
  std::size_t start = text.size();
  // Step back over continuation bytes to the start of the last character.
  while (start > 0 && text.size() - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  auto tail = text.substr(start);
  return space_at_front(tail) == tail.size() ? tail.size() : 0;
}

}  // namespace

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = ascii_upper(c);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string_view trim(std::string_view text) {
  while (auto n = space_at_front(text)) text.remove_prefix(n);
  while (auto n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t n = space_at_front(text.substr(pos));
    if (n == 0) {
      ++pos;
      continue;
    }
    if (pos > piece_start) pieces.push_back(text.substr(piece_start, pos - piece_start));
    pos += n;
    piece_start = pos;
  }
  if (pos > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace qarn_support
