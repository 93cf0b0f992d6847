#include <gtest/gtest.h>

#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace ask_words_test {

using Words = std::vector<std::string>;

TEST(AskWords, WordListsHoldTheirWords) {
  EXPECT_EQ(STOP_WORDS.size(), 956u);
  EXPECT_EQ(qarn_import::uni::split_ws(STOP_WORDS).size(), 187u);
  EXPECT_EQ(FOLLOW_UP_WORDS.size(), 148u);
  EXPECT_EQ(qarn_import::uni::split_ws(FOLLOW_UP_WORDS).size(), 20u);
  EXPECT_TRUE(is_stop_word("don"));
  EXPECT_FALSE(is_stop_word("budget"));
  EXPECT_TRUE(is_follow_up_word("deadline"));
}

TEST(AskWords, QuestionsSplitIntoLowerCaseWords) {
  EXPECT_EQ(words("Follow-up on Q3's budget?"), (Words{"follow", "up", "on", "q3", "s", "budget"}));
  // Case folding: İ gains a combining dot, which stays in its word; a Han
  // run is its letters and their pairs, as the transcript index holds it.
  EXPECT_EQ(words("İstanbul ÉTÉ, 東京—٣"), (Words{"i\u0307stanbul", "été", "東", "東京", "京", "٣"}));
  EXPECT_EQ(lower_word("Straße"), "straße");
}

TEST(AskWords, KeywordsSkipStopWordsShortWordsAndRepeats) {
  struct Case {
    std::string question;
    Words expected;
  };
  const std::vector<Case> cases = {
      {"what did we say about it?", {}},
      {"Budget Budget BUDGET", {"budget"}},
      {"Follow-up on Q3's budget?", {"follow", "q3", "budget"}},
      {"x y z q3", {"q3"}},
      {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13", {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10",
                                                        "w11", "w12"}},
      {"é é", {}},  // one character, however many bytes
      // Words written without spaces between them: letter pairs, or
      // dictionary words, as the transcript index finds them.
      {"予算は？", {"予算", "算は"}},
      {"Q3の予算", {"q3", "の予", "予算"}},
      {"雨", {}},
      {"ประชุมเมื่อไหร่", {"ประชุม", "เมื่อ", "ไหร่"}},
      {"예산을 검토해야", {"예산", "산을", "검토", "토해", "해야"}},
      {"ＡＰＩの仕様", {"api", "の仕", "仕様"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keywords(c.question), c.expected) << c.question;
  EXPECT_EQ(fts_any({}), std::nullopt);
}

TEST(AskWords, ScoreRanksBreadthAboveRepetition) {
  EXPECT_EQ(score("Budget, the budget and more BUDGET", {"budget"}), 1003u);
  EXPECT_EQ(score("pricing and the budget", {"budget", "pricing"}), 2002u);
  EXPECT_EQ(score("nothing here", {"budget"}), 0u);
  EXPECT_EQ(score("budget", {}), 0u);
  std::string many;
  for (int i = 0; i < 1500; ++i) many += "budget ";
  EXPECT_EQ(score(many, {"budget"}), 1999u);
}

TEST(AskWords, FullTextExpressionQuotesEveryKeyword) {
  EXPECT_EQ(fts_any({"budget", "q3"}), "\"budget\" OR \"q3\"");
  EXPECT_EQ(fts_any({"a\"b"}), "\"a\"\"b\"");
}

TEST(AskWords, ClipCutsAtLateWhiteSpace) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijk", 10, "abcdefg..."},
      {"abcde fghijk", 10, "abcde..."},    // space at byte 5 of 7: past the middle
      {"ab cdefghijk", 10, "ab cdef..."},  // space at byte 2 of 7: too early
      {"abcdef  ghijkl", 10, "abcdef..."}, // trailing white space goes
      {"ééééééééééé", 10, "ééééééé..."},   // characters, not bytes
      {"abcdef", 2, "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(clip(c.text, c.max), c.expected) << c.text;
  EXPECT_EQ(one_line("  a \n\t b\u3000c  "), "a b c");
  EXPECT_EQ(one_line("Plan\a\x1b[2J\u009bnow\x7f"), "Plan [2J now");
}

}  // namespace ask_words_test
}  // namespace qarn_agent::brain::ask
