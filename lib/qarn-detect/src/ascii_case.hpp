// ASCII case-blind tests of identifiers, executable names and title words:
// the names matched here are ASCII, and a letter beyond ASCII must match
// only itself.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

#include "qarn_support/text.hpp"

namespace qarn_detect {

inline bool starts_with_icase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && qarn_support::iequals_ascii(text.substr(0, prefix.size()), prefix);
}

inline bool ends_with_icase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         qarn_support::iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

// Whether `text` equals one of `words`, ignoring ASCII case.
inline bool equals_any_icase(std::string_view text, std::span<const std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view word) { return qarn_support::iequals_ascii(text, word); });
}

}  // namespace qarn_detect
