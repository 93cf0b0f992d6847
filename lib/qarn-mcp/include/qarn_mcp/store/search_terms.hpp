// How the meeting search matches titles and summaries: the query becomes
// groups of words, a text matches when each group occurs in it as
// consecutive whole words, and the matched spans are shown in bold. Words
// are those of the library's text analyzer (qarn_core/text/analyzer.hpp),
// folded as every index folds them, so "Q3-budget" finds "Q3 budget review"
// but neither "budget for Q3" nor "budgeting", and ＡＰＩ finds API; a Han,
// Kana or Hangul letter is a word of its own, so "予算" is two words that
// occur in a row inside "予算の見直し".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn_mcp::store::meetings {

struct Word {
  std::size_t start = 0;  // byte positions in the text
  std::size_t end = 0;
  std::string lower;

  friend bool operator==(const Word&, const Word&) = default;
};

// A half-open byte range of a text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// The words of one white-space-separated piece of the query, in order.
using TermGroup = std::vector<std::string>;

// The text's words, folded, each Han, Kana and Hangul letter one.
std::vector<Word> words(std::string_view text);

// One group per piece of the query that holds a word.
std::vector<TermGroup> word_terms(std::string_view query);

// Every "**" removed, each run of white space made one blank, ends trimmed:
// a stored title or summary as the search matches and shows it.
std::string clean(std::string_view text);

// None unless every group occurs in the text's words; otherwise every
// occurrence of every group, sorted, with overlapping or touching spans
// merged.
std::optional<std::vector<Span>> find_terms(std::string_view cleaned, const std::vector<TermGroup>& groups);

// "**" before and after each span; spans sorted and apart.
std::string bold(std::string_view text, const std::vector<Span>& spans);

// At most 14 of the cleaned summary's blank-separated words, starting 4
// before the word holding the first match, with "..." where words were cut
// off and the spans wholly inside the window in bold. `spans` is not empty.
std::string excerpt(std::string_view cleaned, const std::vector<Span>& spans);

}  // namespace qarn_mcp::store::meetings
