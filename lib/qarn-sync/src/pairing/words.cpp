// The word list and the routines that make and read codes of its words.
#include <sodium.h>

#include <algorithm>

#include "pairing/wordlist_text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/pairing.hpp"

namespace qarn_sync::pairing {
namespace {

std::vector<std::string> read_wordlist(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view field = line.substr(tab + 1);
    field = field.substr(0, field.find('\t'));
    field = qarn_support::trim(field);
    if (!field.empty()) words.emplace_back(field);
  }
  return words;
}

bool separates_words(char32_t cp) {
  return cp == U'-' || cp == U'.' || cp == U'_' || cp == U',' || qarn_support::is_white_space(cp);
}

bool in_wordlist(std::string_view word) {
  const auto& words = wordlist();
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

const std::vector<std::string>& wordlist() {
  // A function-local static: built once, safely under concurrent first use.
  static const std::vector<std::string> words = read_wordlist(eff_short_wordlist_text());
  return words;
}

std::uint32_t system_random() {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  return randombytes_random();
}

std::uint32_t draw_index(std::uint32_t n, const RandomSource& random) {
  const std::uint32_t limit = (UINT32_MAX / n) * n;
  for (;;) {
    const std::uint32_t r = random();
    if (r < limit) return r % n;
  }
}

std::vector<std::string> new_words(std::size_t count, const RandomSource& random) {
  const auto& words = wordlist();
  std::vector<std::string> drawn;
  drawn.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    drawn.push_back(words[draw_index(static_cast<std::uint32_t>(words.size()), random)]);
  return drawn;
}

std::string new_code() {
  std::string code;
  for (const auto& word : new_words(kPairCodeWords)) {
    if (!code.empty()) code.push_back('-');
    code += word;
  }
  return code;
}

std::string normalize(std::string_view code) {
  std::string lower = qarn_core::unicode_lower(code);
  std::string out;
  out.reserve(lower.size());
  std::string_view rest = lower;
  bool pending_separator = false;
  for (std::size_t pos = 0; pos < rest.size();) {
    const std::size_t start = pos;
    const char32_t cp = qarn_support::next_code_point(rest, pos);
    if (separates_words(cp)) {
      pending_separator = !out.empty();
      continue;
    }
    if (pending_separator) out.push_back('-');
    pending_separator = false;
    out.append(rest.substr(start, pos - start));
  }
  sodium_memzero(lower.data(), lower.size());
  return out;
}

std::vector<std::string> split_code(std::string_view code) {
  std::string normal = normalize(code);
  std::vector<std::string_view> pieces;
  for (std::string_view rest = normal; !rest.empty();) {
    const auto dash = rest.find('-');
    pieces.push_back(rest.substr(0, dash));
    rest = dash == std::string_view::npos ? std::string_view{} : rest.substr(dash + 1);
  }
  std::vector<std::string> words;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 < pieces.size() && !in_wordlist(pieces[i])) {
      std::string joined = std::string(pieces[i]) + "-" + std::string(pieces[i + 1]);
      if (in_wordlist(joined)) {
        words.push_back(std::move(joined));
        ++i;
        continue;
      }
    }
    words.emplace_back(pieces[i]);
  }
  sodium_memzero(normal.data(), normal.size());
  return words;
}

}  // namespace qarn_sync::pairing
