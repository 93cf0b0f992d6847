#include <gtest/gtest.h>

#include "qarn_agent/brain/summarize/chunking.hpp"
#include "qarn_agent/brain/summarize/prompts.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_agent::brain::summarize {
namespace summarize_chunking_test {

// A line whose turn_line with its line feed is `size` characters.
TurnLine sized_line(std::size_t size) {
  TurnLine line{"S", "", 0};
  const std::size_t lead = turn_line(line).size() + 1;  // "[0:00] S: " and the line feed
  line.text = std::string(size - lead, 'x');
  return line;
}

TEST(SummarizeChunking, BudgetOfAPart) {
  const struct {
    std::uint64_t window;
    std::uint32_t reply;
    std::uint64_t overhead;
    std::uint64_t budget;
  } cases[] = {
      {8192, 2048, 700, 18'500},
      {4096, 2048, 1500, 2000},  // 139 tokens of room is below the minimum
      {1000, 2048, 0, 2000},     // nothing left at all
      {std::numeric_limits<std::uint64_t>::max(), 0, 0, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(budget_chars(c.window, c.reply, c.overhead), c.budget) << c.window;

  EXPECT_EQ(token_estimate(""), 0u);
  EXPECT_EQ(token_estimate("abcde"), 2u);
  EXPECT_EQ(token_estimate("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 1u);  // characters, not bytes

  // The overhead of a real input: its system prompt, an empty part prompt
  // and the plain-JSON instruction.
  SummarizeInput in;
  in.summary_template = templates::builtin().front();
  const std::uint64_t overhead = token_estimate(system_prompt(in.summary_template)) +
                                 token_estimate(user_prompt(in, PartOf{99, 99}, {})) +
                                 token_estimate(no_tools_addition());
  EXPECT_EQ(chunk_chars(100'000, 8192, in), budget_chars(100'000, 8192, overhead));
}

TEST(SummarizeChunking, LinesArePackedInOrderWithoutOverlap) {
  const std::vector<TurnLine> lines = {sized_line(40), sized_line(40), sized_line(30)};
  const auto parts = chunk_turns(lines, 100);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], (std::vector<TurnLine>{lines[0], lines[1]}));
  EXPECT_EQ(parts[1], (std::vector<TurnLine>{lines[2]}));
  EXPECT_EQ(chunk_turns(lines, 1000).size(), 1u);
  EXPECT_TRUE(chunk_turns({}, 100).empty());
}

TEST(SummarizeChunking, ALongTurnIsCutAtWordsKeepingItsSpeakerAndTime) {
  // "[0:05] Speaker 1: " is 18 characters, so a piece holds up to 81.
  std::string text;
  for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i) + " ";
  const TurnLine turn{"Speaker 1", text, 5000};
  const auto parts = chunk_turns({turn}, 100);
  ASSERT_GE(parts.size(), 2u);
  std::vector<TurnLine> pieces;
  for (const auto& part : parts) pieces.insert(pieces.end(), part.begin(), part.end());
  std::string rejoined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].speaker, "Speaker 1");
    EXPECT_EQ(pieces[i].at_ms, 5000u);
    EXPECT_LE(pieces[i].text.size(), 81u);
    // Every piece but the last is full: the next word would not have fitted.
    if (i + 1 < pieces.size()) EXPECT_GT(pieces[i].text.size() + 1 + 6, 81u) << pieces[i].text;
    rejoined += pieces[i].text + " ";
  }
  EXPECT_EQ(rejoined, text);

  // A word longer than a piece is cut into pieces of exactly that length.
  const auto word = chunk_turns({TurnLine{"Speaker 1", "ab " + std::string(170, 'z') + " cd", 5000}}, 100);
  std::vector<std::string> texts;
  for (const auto& part : word)
    for (const auto& piece : part) texts.push_back(piece.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"ab", std::string(81, 'z'), std::string(81, 'z'), "zzzzzzzz", "cd"}));
}

TEST(SummarizeChunking, ATinyBudgetStillCutsPiecesOf32Characters) {
  const TurnLine turn{"Speaker 1", std::string(100, 'q'), 0};
  const auto parts = chunk_turns({turn}, 5);
  ASSERT_EQ(parts.size(), 4u);  // each piece is longer than the budget, so alone
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(parts[i].at(0).text, std::string(32, 'q'));
  EXPECT_EQ(parts[3].at(0).text, std::string(4, 'q'));
  const auto unicode = chunk_turns({TurnLine{"S", std::string(40, 'a') + "\xC3\xA9\xC3\xA9", 0}}, 5);
  EXPECT_EQ(qarn_core::char_count(unicode.at(1).at(0).text), 10u);  // counted in characters
}

}  // namespace summarize_chunking_test
}  // namespace qarn_agent::brain::summarize
