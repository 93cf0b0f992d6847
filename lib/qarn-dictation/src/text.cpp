#include "qarn_dictation/text.hpp"

#include <algorithm>

#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_dictation::text {

bool is_filler(std::string_view word) {
  std::string kept;
  for (std::size_t pos = 0; pos < word.size();) {
    const std::size_t start = pos;
    const char32_t cp = qarn_support::next_code_point(word, pos);
    if (cp != qarn_support::kInvalidCodePoint && qarn_core::is_letter_or_digit(cp))
      kept.append(word.substr(start, pos - start));
  }
  return std::ranges::find(kFillers, qarn_core::unicode_lower(kept)) != std::end(kFillers);
}

std::string finish(const std::vector<Word>& words, const qarn_core::lexicon::Lexicon& lexicon) {
  std::vector<Word> corrected = words;
  lexicon.correct(corrected);
  auto first = corrected.begin();
  auto last = corrected.end();
  while (first != last && is_filler(first->text)) ++first;
  while (last != first && is_filler(std::prev(last)->text)) --last;

  std::string joined;
  for (auto it = first; it != last; ++it) {
    if (it != first) joined += ' ';
    joined += it->text;
  }
  // A take that begins with a stray comma or colon starts at the next word.
  const auto start = joined.find_first_not_of(" ,:;");
  if (start == std::string::npos) return {};
  return qarn_core::unicode_upper_first(std::string_view(joined).substr(start));
}

}  // namespace qarn_dictation::text
