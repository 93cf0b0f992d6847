// The user's vocabulary (product, company and people's names the speech
// engine does not know) as the transcription pipeline and dictation use it:
// hot words sent with every transcription request, and a corrector that
// rewrites recognised words which are known mishearings of a term, spell a
// term, or sound like a long enough term. A `Lexicon` never changes once
// built, so any number of threads may correct with it at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_engine_proto/types.hpp"

namespace qarn_core::lexicon {

using Word = qarn_engine_proto::Word;

// One usable vocabulary entry.
struct Term {
  std::string text;     // as written into transcripts, without a possessive
  std::string key;      // lower-case word cores joined by single spaces
  std::string letters;  // transliterated lower-case letters and digits; empty when untransliterable
  std::string code;     // Double Metaphone primary code of `letters`
  std::size_t word_count = 0;
  bool possessive = false;   // the entry's last word ended in "'s"
  bool sound_alike = false;  // long enough to be matched by sound
};

// One known mishearing: a heard phrase and what replaces it.
struct Mishearing {
  std::vector<std::string> heard;  // lower-case word cores, at least one
  std::string replacement;
  bool possessive = false;  // the heard phrase ended in "'s"
};

// One word while a correction runs; a fixed slot came from a correction and
// takes part in no other match.
struct Slot {
  Word word;
  bool fixed = false;
};

// (misheard phrase, replacement) as the settings hold them.
using MishearingPair = std::pair<std::string, std::string>;

class Lexicon {
 public:
  // An empty lexicon: no hot words, corrects nothing.
  Lexicon() = default;
  // Entries without a letter or digit and plain-English entries are dropped,
  // as are mishearing pairs with an empty side.
  Lexicon(const std::vector<std::string>& vocabulary, const std::vector<MishearingPair>& mishearings);

  // Rewrites recognised words in place.
  void correct(std::vector<Word>& words) const;

  const std::vector<Term>& terms() const { return terms_; }
  const std::vector<Mishearing>& mishearings() const { return mishearings_; }
  // The entries that became terms, white space collapsed, in vocabulary
  // order: what a transcription request carries as its lexicon.
  const std::vector<std::string>& hot_words() const { return hot_words_; }

  // The sound-alike match of one term against heard (letters, code): its
  // score (edit distance over the longer length, lower is better) or none.
  static std::optional<double> match_term(const Term& term, std::string_view letters, std::string_view code);

 private:
  void fix_mishearings(std::vector<Slot>& slots) const;
  void fix_terms(std::vector<Slot>& slots) const;
  const Term* find_term(const std::vector<std::string>& cores, bool possessive) const;

  std::vector<Term> terms_;
  std::vector<Mishearing> mishearings_;
  std::vector<std::string> hot_words_;
};

// The built-in mishearing pairs whose term is in the vocabulary (compared in
// lower case with white space collapsed), in table order.
std::vector<MishearingPair> default_mishearings_for(const std::vector<std::string>& vocabulary);

// ---- Text operations (UTF-8; alphanumeric means a Unicode letter or digit) --

// A word cut into prefix (before the first alphanumeric character), core,
// possessive ("'s", "'S", "’s", "’S" ending the core) and suffix (after the
// last alphanumeric character). Pieces view into `word`.
struct WordParts {
  std::string_view prefix;
  std::string_view core;
  std::string_view possessive;
  std::string_view suffix;
};
WordParts split_word(std::string_view word);

// The word with non-alphanumeric characters trimmed from both ends.
std::string_view core_of(std::string_view word);
// The alphanumeric characters of a text, lower-cased.
std::u32string flatten(std::string_view text);
// The lower-case cores of the text's words, empty ones dropped.
std::vector<std::string> stems(std::string_view text);
// The text without its last word's possessive, words joined by single
// spaces, and whether a possessive was removed.
std::pair<std::string, bool> without_possessive(std::string_view text);
// True when the text has a word and every word's core is a common English
// word (or a common word of names and security products).
bool is_plain_english(std::string_view text);
// (letters, code) of a text: its transliterated flattened letters and their
// Double Metaphone code; none when a character cannot be transliterated or
// the code is empty.
std::optional<std::pair<std::string, std::string>> phonetic_parts(std::string_view text);
// The lower-case cores of the `n` slots at `start` and whether the last one
// carries a possessive; none when a slot is fixed, a core is empty, a later
// word has a prefix or an earlier word a possessive or suffix.
std::optional<std::pair<std::vector<std::string>, bool>> ngram_cores(const std::vector<Slot>& slots,
                                                                     std::size_t start, std::size_t n);
// The word that replaces the `n` slots at `start`: the first word's prefix,
// the replacement, the last word's possessive in lower case and its suffix,
// spanning the run, with the run's lowest confidence.
Word merge(const std::vector<Slot>& slots, std::size_t start, std::size_t n, std::string_view replacement);

}  // namespace qarn_core::lexicon
