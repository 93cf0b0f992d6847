// The clean-up of a take's words: vocabulary corrections, fillers at the
// ends only, one line, the first letter capitalised.
#include "qarn_dictation/text.hpp"

#include <gtest/gtest.h>

namespace qarn_dictation::text {
namespace {

std::vector<Word> spoken(const std::vector<std::string>& texts) {
  std::vector<Word> words;
  std::uint64_t at = 0;
  for (const auto& text : texts) {
    words.push_back({text, at, at + 300, 0.9f});
    at += 400;
  }
  return words;
}

TEST(DictatedTextCleanUp, FillersGoAtTheEndsAndTheFirstLetterIsCapitalised) {
  const qarn_core::lexicon::Lexicon none;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"um", "uh"}, ""},
      {{"um", "so", "um", "yes", "uh"}, "So um yes"},
      {{",", "hello"}, "Hello"},
      {{";", ":", "", "ok"}, "Ok"},
      {{"Um,", "\"quoted\"", "text"}, "\"quoted\" text"},
      {{"\u00e9t\u00e9", "hmm..."}, "\u00c9t\u00e9"},
      {{"\u00dfig"}, "SSig"},
      {{"42", "things"}, "42 things"},
      {{"hello,", "world.", "  spaced  "}, "Hello, world.   spaced  "},
  };
  for (const auto& [texts, expected] : cases) EXPECT_EQ(finish(spoken(texts), none), expected) << expected;
}

TEST(DictatedTextCleanUp, FillersAreTheTenSoundsWhateverTheirCaseAndPunctuation) {
  for (std::string_view word : {"um", "Um,", "UH", "hmm...", "er", "ah", "mm", "uhm", "umm", "erm", "mhm", "\u00dcM"})
    EXPECT_EQ(is_filler(word), word != "\u00dcM") << word;
  for (std::string_view word : {"umm-hmm", "uhh", "hm", "ahh", "", "...", "summer", "u m"})
    EXPECT_EQ(is_filler(word), word == "u m") << word;
}

TEST(DictatedTextCleanUp, CorrectedWordsAreUsedAndACorrectedFillerAtTheEndGoes) {
  const qarn_core::lexicon::Lexicon lexicon({"Orvek"}, {{"or vac", "Orvek"}, {"you know", "um"}});
  const auto words = spoken({"open", "or", "vac", "you", "know"});
  EXPECT_EQ(finish(words, lexicon), "Open Orvek");
  EXPECT_EQ(words[1].text, "or") << "the caller's words stay as they were";
}

}  // namespace
}  // namespace qarn_dictation::text
