// The words search compares, for every full-text index and every search of
// the library: the transcript index, the index of titles and summaries, and
// the matching of the meeting search. Text is cut where Unicode puts word
// boundaries (ICU's word break, with its dictionaries for Thai, Lao, Khmer
// and Myanmar), each word folded by NFKC and case folding (so full-width
// and half-width forms are the letters they stand for), combining marks
// kept in their word, and Arabic vowel marks and the kashida folded away.
// Han, Kana and Hangul runs, written without spaces between words (Korean
// writes none between a noun and its particle), are cut into letters, so
// that a word of any length is its letters in a row; a Latin word that
// touches such a run is a word of its own. Texts are UTF-8; offsets are
// byte positions in the text given.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>

namespace qarn_core {

enum class Analysis {
  // For an index: each letter of a Han, Kana or Hangul run in its place,
  // with the pair of letters it starts at the same place (`paired`).
  Index,
  // For a query of that index: a run of two or more letters as the pairs
  // its letters start, which never reads the long list of a common letter;
  // a single letter as itself.
  Query,
  // Letters alone, one place each: for comparing words in a row.
  Letters,
};

// One word as search compares it: `folded` is valid only during the call.
struct AnalyzedWord {
  std::string_view folded;
  std::size_t start = 0;
  std::size_t end = 0;
  bool paired = false;  // a letter pair at the place of the letter before it
};

// Receives each word in order; anything but 0 stops the analysis and is
// returned from it.
using WordSink = int (*)(void* context, const AnalyzedWord& word);

// Holds ICU's break iterator and normalizer: keep one for many texts, on one
// thread at a time.
class TextAnalyzer {
 public:
  TextAnalyzer();
  ~TextAnalyzer();
  TextAnalyzer(const TextAnalyzer&) = delete;
  TextAnalyzer& operator=(const TextAnalyzer&) = delete;

  int analyze(std::string_view text, Analysis analysis, void* context, WordSink sink);

  // Calls `on_word(const AnalyzedWord&)` for each word.
  template <class OnWord>
  void each_word(std::string_view text, Analysis analysis, OnWord&& on_word) {
    analyze(text, analysis, &on_word, [](void* context, const AnalyzedWord& word) {
      (*static_cast<std::remove_reference_t<OnWord>*>(context))(word);
      return 0;
    });
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// This thread's analyzer, for callers that analyze text now and then: ICU's
// break iterator is costly to make.
TextAnalyzer& thread_analyzer();

// Whether `c` belongs to a Han, Kana or Hangul run.
bool is_lettered(char32_t c);

}  // namespace qarn_core
