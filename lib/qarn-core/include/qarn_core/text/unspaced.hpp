// Words of scripts written without spaces between them. Chinese and Japanese
// (Han, Hiragana, Katakana) run their words together, as do Thai, Lao, Khmer
// and Myanmar: a run of their letters is one word to a splitter that cuts at
// spaces and punctuation, so a word inside a sentence is never found. Search
// cuts such runs into pieces instead: a Han or Kana run into its letters (a
// word of any length is then the letters in a row, which is how full-text
// engines commonly take Chinese and Japanese), a Thai, Lao, Khmer or Myanmar
// run into its dictionary words (ICU's word break), as those scripts have no
// practice of letter pairs. Texts are UTF-8; positions are byte offsets.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace qarn_core {

enum class Unspaced {
  No,            // a character of any other script, or no letter at all
  EachLetter,    // Han, Hiragana, Katakana
  ByDictionary,  // Thai, Lao, Khmer, Myanmar
};

// Which kind of letter `c` is; marks and other characters that are no letter
// or digit of their own are `No`.
Unspaced unspaced_kind(char32_t c);

// Whether the text holds a letter of a script written without spaces.
bool holds_unspaced_letters(std::string_view text);

// A half-open byte range.
struct TextPiece {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// The end of the run of letters of `kind` that starts at `start`, with the
// marks (and variation selectors) that follow its letters.
std::size_t unspaced_run_end(std::string_view text, std::size_t start, Unspaced kind);

// The letters of a Han and Kana run, each with the marks after it.
std::vector<TextPiece> letters_of(std::string_view run);

// Cuts Thai, Lao, Khmer and Myanmar runs into dictionary words. Holds ICU's
// break iterator, which is costly to make: keep one for many runs, on one
// thread at a time.
class DictionaryWords {
 public:
  DictionaryWords();
  ~DictionaryWords();
  DictionaryWords(const DictionaryWords&) = delete;
  DictionaryWords& operator=(const DictionaryWords&) = delete;

  // The words of the run, in order, covering all of it; the run whole when
  // ICU cannot cut it.
  std::vector<TextPiece> words(std::string_view run);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The words of a run of letters and digits as search compares them: each
// unspaced run cut as above, the other stretches between them whole.
std::vector<TextPiece> search_words_of_run(std::string_view run, DictionaryWords& dictionary);

}  // namespace qarn_core
