// The analyzer itself, a letter at a time: what each ASCII letter folds to,
// which marks stay in their word and which are folded away, its own cut of
// ASCII text against ICU's word break, and the fold of a word of many marks
// against ICU's fold of it.
#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "qarn_core/text/analyzer.hpp"

namespace qarn_core {
// Named apart: test files are compiled many to a unit.
namespace text_analyzer_test {

struct Word {
  std::string folded;
  std::size_t start = 0, end = 0;
  bool operator==(const Word&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Word& w) {
  return out << '"' << w.folded << "\" " << w.start << '-' << w.end;
}

std::vector<Word> analyzed(std::string_view text, Analysis analysis = Analysis::Index) {
  std::vector<Word> words;
  thread_analyzer().each_word(text, analysis, [&](const AnalyzedWord& w) {
    words.push_back({std::string(w.folded), w.start, w.end});
  });
  return words;
}

std::vector<std::string> folded(std::string_view text) {
  std::vector<std::string> words;
  for (auto& w : analyzed(text)) words.push_back(std::move(w.folded));
  return words;
}

// Shows bytes beyond printable ASCII as escapes, for failure messages.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : fmt::format("\\x{:02X}", byte);
  }
  return out;
}

// ICU's word break over the whole text, "@" parting words as a blank does,
// each word folded by ICU's NFKC and case folding: the analyzer's slow path
// done plainly.
class IcuReference {
 public:
  IcuReference() {
    UErrorCode status = U_ZERO_ERROR;
    breaks_.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    fold_ = icu::Normalizer2::getNFKCCasefoldInstance(status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }

  std::vector<Word> words(std::string_view text) {
    std::vector<Word> out;
    std::string cut(text);
    std::ranges::replace(cut, '@', ' ');
    UErrorCode status = U_ZERO_ERROR;
    UText piece = UTEXT_INITIALIZER;
    utext_openUTF8(&piece, cut.data(), static_cast<std::int64_t>(cut.size()), &status);
    breaks_->setText(&piece, status);
    std::int32_t from = breaks_->first();
    for (std::int32_t to = breaks_->next(); to != icu::BreakIterator::DONE; from = to, to = breaks_->next()) {
      if (breaks_->getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
      const auto start = static_cast<std::size_t>(from), end = static_cast<std::size_t>(to);
      out.push_back({fold(text.substr(start, end - start)), start, end});
    }
    utext_close(&piece);
    return out;
  }

  std::string fold(std::string_view word) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto wide = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())));
    std::string out;
    fold_->normalize(wide, status).toUTF8String(out);
    return out;
  }

 private:
  std::unique_ptr<icu::BreakIterator> breaks_;
  const icu::Normalizer2* fold_ = nullptr;
};

TEST(TextAnalyzerLetters, EveryAsciiLetterAndDigitIsAWordOfItsSmallForm) {
  for (char c = '!'; c <= '~'; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) continue;
    const char small = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    EXPECT_EQ(folded(std::string(1, c)), std::vector<std::string>{std::string(1, small)}) << c;
    // Inside a word and beside a word of another script, which goes
    // through ICU.
    EXPECT_EQ(folded(fmt::format("x{}y", c)), std::vector<std::string>{fmt::format("x{}y", small)}) << c;
    EXPECT_EQ(folded(fmt::format("{}é", c)), std::vector<std::string>{fmt::format("{}é", small)}) << c;
  }
}

TEST(TextAnalyzerLetters, ArabicVowelMarksAndTheKashidaAreFoldedAwayOtherMarksStay) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      // The ends of each run of Arabic marks folded away, on a meem.
      {"م\u064B", {"م"}},
      {"م\u065F", {"م"}},
      {"م\u0670", {"م"}},
      {"م\u06D6", {"م"}},
      {"م\u06DC", {"م"}},
      {"م\u06DF", {"م"}},
      {"م\u06E4", {"م"}},
      {"م\u06E7\u06E8", {"م"}},
      {"م\u06EA", {"م"}},
      {"م\u06ED", {"م"}},
      {"م\u08D3", {"م"}},
      {"م\u08FF", {"م"}},
      {"مـحـمـد", {"محمد"}},  // the kashida stretches a word
      {"مُحَمَّد", {"محمد"}},
      // Marks of other scripts stay in their word, composed where they
      // compose.
      {"Cafe\u0301", {"café"}},
      {"a\u0316\u0301", {"\u00E1\u0316"}},
      {"ठीक", {"ठीक"}},
      {"שָׁלוֹם", {"שָׁלוֹם"}},
      {"ΆΣ", {"άσ"}},
      // Full-width letters are the letters they stand for.
      {"ＡＰＩ", {"api"}},
  };
  for (const auto& c : cases) EXPECT_EQ(folded(c.text), c.words) << c.text;
}

TEST(TextAnalyzerLetters, AQueryKeepsTheLastLetterOfARunBeforeAWordAfterIt) {
  // A run's pairs, then its last letter in its own place, so that the word
  // after it keeps its place in the phrase.
  const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    for (auto& w : analyzed("ツールのv2", Analysis::Query)) out.push_back(std::move(w.folded));
    return out;
  }();
  EXPECT_EQ(words, (std::vector<std::string>{"ツー", "ール", "ルの", "の", "v2"}));
}

// The fast path must agree with ICU on any ASCII text, each character's
// context included: known cases first, then text drawn from every ASCII
// character, letters and digits more often, under a fixed seed. An "@" in
// a piece that needs ICU parts words as it does without.
TEST(TextAnalyzerCut, AsciiTextIsCutAsIcuCutsIt) {
  IcuReference icu;
  std::vector<std::string> texts = {"anna@corp",  "anna@corp.com", "can't", "a.b",   "a:b",  "1,2",  "1;2",
                                    "x_y",        "@",            "a@",    "a.@b",  "3.14", "e.g.", "#tag",
                                    "a'1",        "1.a",          "__",    "a\vb",  "a\fb", "a\x01" "b"};
  std::string alphabet;
  for (int c = 0; c < 0x80; ++c) alphabet += static_cast<char>(c);
  const std::string common = "abcXYZ019";
  std::mt19937 draw(20261231);
  std::uniform_int_distribution<std::size_t> length(1, 12), any(0, alphabet.size() - 1), usual(0, common.size() - 1);
  std::bernoulli_distribution pick_usual(0.55);
  for (int n = 0; n < 30'000; ++n) {
    std::string text;
    for (std::size_t i = length(draw); i > 0; --i) text += pick_usual(draw) ? common[usual(draw)] : alphabet[any(draw)];
    texts.push_back(std::move(text));
  }
  int differing = 0;
  for (const auto& text : texts) {
    const auto ours = analyzed(text);
    const auto theirs = icu.words(text);
    if (ours == theirs) continue;
    // The first few are enough to see the rule.
    if (++differing <= 10) ADD_FAILURE() << '"' << escaped(text) << '"' << ::testing::PrintToString(ours) << " ICU "
                                         << ::testing::PrintToString(theirs);
  }
  EXPECT_EQ(differing, 0);
}

// A word of a long run of marks, of classes in every order and of
// characters whose fold maps them to marks, a starter or nothing: folded as
// ICU folds it.
TEST(TextAnalyzerCut, AWordOfManyMarksFoldsAsIcuFoldsIt) {
  IcuReference icu;
  const char* const bases[] = {"a", "e", "\u03B1", "\u0418", "k"};
  const char* const marks[] = {
      "\u0301", "\u0300", "\u0316", "\u0323", "\u0302", "\u0308", "\u0327", "\u031B", "\u0345",
      "\u0344", "\u0340", "\u0343", "\u0F73", "\u0F75", "\u0F81", "\u0F71", "\u0F72", "\u0F74",
      "\u05B0", "\u05B4", "\u05BC", "\u0E38", "\u0E48", "\u093C", "\u094D", "\u034F", "\u00AD",
      "\u1DCE", "\u20D0", "\u302A", "\u302E", "\u0952", "\u0489", "\u0591", "\u05AE", "\u18A9",
  };
  std::mt19937 draw(7);
  std::uniform_int_distribution<std::size_t> length(33, 160), base(0, std::size(bases) - 1),
      mark(0, std::size(marks) - 1);
  for (int n = 0; n < 400; ++n) {
    std::string text = bases[base(draw)];
    for (std::size_t i = length(draw); i > 0; --i) text += marks[mark(draw)];
    ASSERT_EQ(analyzed(text), icu.words(text)) << escaped(text);
  }
  // Arabic marks of two classes in turn, all folded away however many.
  std::string arabic = "\u0645";
  for (int i = 0; i < 200; ++i) arabic += "\u0651\u064E";
  EXPECT_EQ(folded(arabic), std::vector<std::string>{"\u0645"});
}

}  // namespace text_analyzer_test
}  // namespace qarn_core
