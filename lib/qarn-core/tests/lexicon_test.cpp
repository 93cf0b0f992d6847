#include "qarn_core/vocabulary/lexicon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qarn_core::lexicon {
namespace {

Word w(std::string text, std::uint64_t start = 0, std::uint64_t end = 0, std::optional<float> conf = std::nullopt) {
  return Word{std::move(text), start, end, conf};
}

// The lexicon the application builds: the vocabulary and its default pairs.
Lexicon app_lexicon(const std::vector<std::string>& vocabulary) {
  return Lexicon(vocabulary, default_mishearings_for(vocabulary));
}

std::vector<std::string> texts(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (const auto& word : words) out.push_back(word.text);
  return out;
}

std::vector<std::string> corrected(const Lexicon& lexicon, const std::vector<std::string>& heard) {
  std::vector<Word> words;
  for (const auto& h : heard) words.push_back(w(h));
  lexicon.correct(words);
  return texts(words);
}

TEST(Lexicon, JoinsAMishearingIntoOneWordWithItsTimesAndLowestConfidence) {
  std::vector<std::string> vocabulary = {"Avigilon"};
  auto pairs = default_mishearings_for(vocabulary);
  EXPECT_EQ(pairs, (std::vector<MishearingPair>{{"a vigil on", "Avigilon"}, {"a vigil", "Avigilon"}}));

  std::vector<Word> words = {w("We"), w("a", 100, 200, 0.9f), w("vigil", 210, 500, 0.4f), w("on,", 510, 700, 0.8f),
                             w("today")};
  Lexicon(vocabulary, pairs).correct(words);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[1], w("Avigilon,", 100, 700, 0.4f));
  EXPECT_EQ(texts(words), (std::vector<std::string>{"We", "Avigilon,", "today"}));
}

TEST(Lexicon, MergedConfidenceIsNoneOnlyWhenNoWordHasOne) {
  auto lexicon = app_lexicon({"OnGuard"});
  std::vector<Word> without = {w("on", 0, 10), w("guard.", 20, 30)};
  lexicon.correct(without);
  EXPECT_EQ(without, (std::vector<Word>{w("OnGuard.", 0, 30)}));

  std::vector<Word> one = {w("on", 0, 10), w("guard", 20, 30, 0.7f)};
  lexicon.correct(one);
  EXPECT_EQ(one, (std::vector<Word>{w("OnGuard", 0, 30, 0.7f)}));
}

TEST(Lexicon, EntriesThatArePlainEnglishOrHaveNoLetterYieldNoTermAndNoHotWord) {
  Lexicon lexicon({"the", "Bosch", "  Milestone  ", "--", "", "Acme   Widget  Co", "Lenel"}, {});
  EXPECT_EQ(lexicon.hot_words(), (std::vector<std::string>{"Acme Widget Co", "Lenel"}));
  ASSERT_EQ(lexicon.terms().size(), 2u);
  EXPECT_EQ(lexicon.terms()[0].text, "Acme Widget Co");
  EXPECT_EQ(lexicon.terms()[0].key, "acme widget co");
  EXPECT_EQ(lexicon.terms()[0].word_count, 3u);
  EXPECT_EQ(corrected(lexicon, {"the", "bosch"}), (std::vector<std::string>{"the", "bosch"}));
}

TEST(Lexicon, KeepsAPossessiveAndTheTermsPossessiveRule) {
  EXPECT_EQ(corrected(app_lexicon({"Lenel"}), {"lenel's", "door"}), (std::vector<std::string>{"Lenel's", "door"}));
  EXPECT_EQ(corrected(app_lexicon({"Lenel"}), {"LENEL'S"}), (std::vector<std::string>{"Lenel's"}));

  Lexicon possessive({"Lenel's"}, {});
  ASSERT_EQ(possessive.terms().size(), 1u);
  EXPECT_EQ(possessive.terms()[0].text, "Lenel");
  EXPECT_TRUE(possessive.terms()[0].possessive);
  EXPECT_EQ(possessive.hot_words(), (std::vector<std::string>{"Lenel's"}));
  EXPECT_EQ(corrected(possessive, {"lenel"}), (std::vector<std::string>{"lenel"}));
  EXPECT_EQ(corrected(possessive, {"lenel\u2019s"}), (std::vector<std::string>{"Lenel\u2019s"}));
}

TEST(Lexicon, KeepsPunctuationAroundTheRun) {
  auto lexicon = app_lexicon({"Avigilon", "OnGuard"});
  EXPECT_EQ(corrected(lexicon, {"(avigilon)"}), (std::vector<std::string>{"(Avigilon)"}));
  EXPECT_EQ(corrected(lexicon, {"on", "guard."}), (std::vector<std::string>{"OnGuard."}));
  EXPECT_EQ(corrected(lexicon, {"\"a", "vigil\""}), (std::vector<std::string>{"\"Avigilon\""}));
}

TEST(Lexicon, RunsBrokenByPunctuationAreNotJoined) {
  auto lexicon = app_lexicon({"OnGuard", "Avigilon"});
  // A comma after the first word, a quote before the second, a possessive
  // in the middle: each ends the run.
  EXPECT_EQ(corrected(lexicon, {"on,", "guard"}), (std::vector<std::string>{"on,", "guard"}));
  EXPECT_EQ(corrected(lexicon, {"on", "(guard"}), (std::vector<std::string>{"on", "(guard"}));
  EXPECT_EQ(corrected(lexicon, {"a's", "vigil"}), (std::vector<std::string>{"a's", "vigil"}));
}

TEST(Lexicon, MatchesLongTermsBySoundButNeverPlainEnglishRuns) {
  Lexicon lexicon({"Genetec", "Verkada", "Hanwha", "Lenel"}, {});
  struct Case {
    std::vector<std::string> heard;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // One letter off, same sound, same first letter.
      {{"genetek"}, {"Genetec"}},
      {{"verkadda"}, {"Verkada"}},
      // A short term keeps a word that differs in its first letter or by
      // two letters.
      {{"jenetec"}, {"jenetec"}},
      {{"hanwah"}, {"hanwah"}},
      // Two heard words only match terms of two words.
      {{"ver", "kada"}, {"ver", "kada"}},
      // A term of five letters or fewer matches only exactly.
      {{"lenal"}, {"lenal"}},
      {{"lenel."}, {"Lenel."}},
      // Plain English never matches by sound.
      {{"the"}, {"the"}},
  };
  for (const auto& c : cases) EXPECT_EQ(corrected(lexicon, c.heard), c.expected) << c.heard[0];
}

TEST(Lexicon, SoundAlikeNeedsTheSameCodeAndACloseSpelling) {
  Lexicon lexicon({"Genetec", "DataConduit"}, {});
  const Term& genetec = lexicon.terms()[0];
  EXPECT_TRUE(genetec.sound_alike);
  EXPECT_EQ(genetec.letters, "genetec");
  EXPECT_EQ(genetec.code, "JNTK");
  EXPECT_EQ(Lexicon::match_term(genetec, "genetek", "JNTK"), 1.0 / 7.0);
  EXPECT_EQ(Lexicon::match_term(genetec, "genetek", "JNTKS"), std::nullopt);  // other code
  EXPECT_EQ(Lexicon::match_term(genetec, "jenetec", "JNTK"), std::nullopt);   // other first letter
  EXPECT_EQ(Lexicon::match_term(genetec, "ginitek", "JNTK"), std::nullopt);   // three edits on a short term

  const Term& conduit = lexicon.terms()[1];
  EXPECT_EQ(conduit.letters, "dataconduit");
  // Long terms allow several edits, up to about a third of the letters.
  EXPECT_EQ(Lexicon::match_term(conduit, "dadaconduet", "TTKNTT"), 2.0 / 11.0);
  EXPECT_EQ(Lexicon::match_term(conduit, "tatakontoet", "TTKNTT"), std::nullopt);
}

TEST(Lexicon, AWordFromACorrectionIsNeverMatchedAgain) {
  // The mishearing makes "Lenel"; the term pass must not then join it with
  // the following word into another term.
  Lexicon lexicon({"Lenel", "Lenel Guard"}, {{"lend el", "Lenel"}});
  EXPECT_EQ(corrected(lexicon, {"lend", "el", "guard"}), (std::vector<std::string>{"Lenel", "guard"}));
  // Without the mishearing the exact two-word term wins over the one-word one.
  EXPECT_EQ(corrected(lexicon, {"lenel", "guard"}), (std::vector<std::string>{"Lenel Guard"}));
}

TEST(Lexicon, MishearingsTakeTheLongestRunFirst) {
  auto lexicon = app_lexicon({"DataConduit"});
  EXPECT_EQ(corrected(lexicon, {"datacon", "do", "it", "now"}), (std::vector<std::string>{"DataConduit", "now"}));
  EXPECT_EQ(corrected(lexicon, {"the", "datacon"}), (std::vector<std::string>{"the", "DataConduit"}));
}

TEST(Lexicon, PossessiveMishearingsNeedAPossessiveRun) {
  Lexicon lexicon({}, {{"lend el's", "Lenel's"}, {"  ", "x"}, {"y", "  "}});
  ASSERT_EQ(lexicon.mishearings().size(), 1u);
  EXPECT_EQ(lexicon.mishearings()[0].heard, (std::vector<std::string>{"lend", "el"}));
  EXPECT_EQ(lexicon.mishearings()[0].replacement, "Lenel");
  EXPECT_EQ(corrected(lexicon, {"lend", "el"}), (std::vector<std::string>{"lend", "el"}));
  EXPECT_EQ(corrected(lexicon, {"lend", "El's"}), (std::vector<std::string>{"Lenel's"}));
}

TEST(Lexicon, LeavesWordsAloneWithoutWordsOrWithoutTerms) {
  std::vector<Word> none;
  app_lexicon({"Avigilon"}).correct(none);
  EXPECT_TRUE(none.empty());
  std::vector<Word> words = {w("a", 1, 2, 0.5f), w("vigil", 3, 4)};
  auto before = words;
  Lexicon().correct(words);
  Lexicon({"the", "Bosch"}, {}).correct(words);
  EXPECT_EQ(words, before);
}

TEST(Lexicon, AccentedEntriesAreTransliteratedForSound) {
  Lexicon lexicon({"Zürichsee", "日本語"}, {});
  ASSERT_EQ(lexicon.terms().size(), 2u);
  EXPECT_EQ(lexicon.terms()[0].letters, "zurichsee");
  EXPECT_TRUE(lexicon.terms()[0].sound_alike);
  EXPECT_EQ(lexicon.terms()[1].letters, "");
  EXPECT_FALSE(lexicon.terms()[1].sound_alike);
  EXPECT_EQ(corrected(lexicon, {"zurichsee"}), (std::vector<std::string>{"Zürichsee"}));
  EXPECT_EQ(corrected(lexicon, {"日本語"}), (std::vector<std::string>{"日本語"}));
}

TEST(LexiconText, SplitsWordsIntoPrefixCorePossessiveAndSuffix) {
  struct Case {
    const char* word;
    const char* prefix;
    const char* core;
    const char* possessive;
    const char* suffix;
  };
  const Case cases[] = {
      {"(Lenel's),", "(", "Lenel", "'s", "),"},
      {"it\u2019S", "", "it", "\u2019S", ""},
      {"'s", "'", "s", "", ""},
      {"...", "...", "", "", ""},
      {"don't", "", "don't", "", ""},
      {"\u00abcaf\u00e9\u00bb", "\u00ab", "caf\u00e9", "", "\u00bb"},
  };
  for (const auto& c : cases) {
    auto parts = split_word(c.word);
    EXPECT_EQ(parts.prefix, c.prefix) << c.word;
    EXPECT_EQ(parts.core, c.core) << c.word;
    EXPECT_EQ(parts.possessive, c.possessive) << c.word;
    EXPECT_EQ(parts.suffix, c.suffix) << c.word;
  }
}

TEST(LexiconText, HelpersFollowTheirWordRules) {
  EXPECT_EQ(core_of("\"Lenel's\""), "Lenel's");
  EXPECT_EQ(flatten("Ab-1 É"), U"ab1é");
  EXPECT_EQ(stems("  On, -- GUARD's "), (std::vector<std::string>{"on", "guard's"}));
  EXPECT_EQ(without_possessive("  big   Lenel's. "), (std::pair<std::string, bool>{"big Lenel.", true}));
  EXPECT_EQ(without_possessive(" \t "), (std::pair<std::string, bool>{"", false}));
  EXPECT_TRUE(is_plain_english("The  Door,"));
  EXPECT_FALSE(is_plain_english("the lenel"));
  EXPECT_FALSE(is_plain_english(""));
  EXPECT_FALSE(is_plain_english("--"));
  EXPECT_EQ(phonetic_parts("Straße Œuvre"), (std::pair<std::string, std::string>{"strasseoeuvre", "STRSFR"}));
  EXPECT_EQ(phonetic_parts("Ωmega"), std::nullopt);
  EXPECT_EQ(phonetic_parts("42"), std::nullopt);
}

}  // namespace
}  // namespace qarn_core::lexicon
