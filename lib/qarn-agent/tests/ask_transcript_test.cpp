#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ask_library.hpp"
#include "qarn_agent/brain/ask/excerpts.hpp"
#include "qarn_agent/brain/ask/retrieve.hpp"
#include "qarn_agent/brain/ask/scoped.hpp"

namespace qarn_agent::brain::ask {
namespace ask_transcript_test {

using testing::AskLibrary;
using testing::SaidTurn;

// Lines whose `line` texts have the given lengths.
std::vector<Line> lines_of(const std::vector<std::size_t>& lengths) {
  std::vector<Line> out;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    out.push_back({"t" + std::to_string(i), std::string(lengths[i], 'x'), i * 1000});
  }
  return out;
}

std::vector<ExcerptRange> ranges(std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> list) {
  std::vector<ExcerptRange> out;
  for (const auto& [rank, first, end] : list) out.push_back({rank, {first, end}});
  return out;
}

TEST(AskTranscript, PiecesStayWithinTheLimit) {
  // A line costs its characters and a line feed: 3000 and 1000 make 4000.
  EXPECT_EQ(pieces(lines_of({2999, 999, 0})), (std::vector<LineRange>{{0, 2}, {2, 3}}));
  EXPECT_EQ(pieces(lines_of({5000, 10, 10})), (std::vector<LineRange>{{0, 1}, {1, 3}}));
  EXPECT_EQ(pieces(lines_of({10, 5000})), (std::vector<LineRange>{{0, 1}, {1, 2}}));
  EXPECT_TRUE(pieces({}).empty());
}

TEST(AskTranscript, WindowsAroundHitsMergeWhenTheyTouch) {
  const auto twenty = lines_of(std::vector<std::size_t>(20, 10));
  EXPECT_EQ(excerpts_around(twenty, {{5, 0}, {8, 1}}), ranges({{0, 4, 10}}));
  EXPECT_EQ(excerpts_around(twenty, {{5, 1}, {9, 0}}), ranges({{0, 8, 11}, {1, 4, 7}}));
  EXPECT_EQ(excerpts_around(twenty, {{0, 0}, {19, 1}, {40, 2}}), ranges({{0, 0, 2}, {1, 18, 20}}));
  EXPECT_TRUE(excerpts_around({}, {{0, 0}}).empty());
  // A long window is cut into pieces; a piece without a hit takes the
  // window's best rank.
  const auto long_lines = lines_of({10, 3000, 3000, 3000, 10});
  EXPECT_EQ(excerpts_around(long_lines, {{1, 3}, {3, 2}}), ranges({{2, 2, 3}, {2, 3, 5}, {3, 0, 2}}));
}

class AskTranscriptLibrary : public AskLibrary {};

TEST_F(AskTranscriptLibrary, LinesAreLabelledBySettledPeopleOrSpeakerNumbers) {
  const auto meeting_id = meeting("Weekly", 1000);
  const auto robin = person("Robin  Vale");
  const auto sam = person("Sam");
  const auto ids = transcript(meeting_id, {{"sys:2", -500, "early"},
                                           {std::nullopt, 100, "no key"},
                                           {"others", 1000, "from the room"},
                                           {"mic:0", 2000, "  hello\n there "},
                                           {"sys:1", 3'725'000, std::string(2000, 'a')}});
  speaker(meeting_id, "mic:0", "confirmed", robin);
  speaker(meeting_id, "sys:1", "suggested", sam);
  const auto lines = transcript_lines(db_, meeting_id, {{robin, "Robin Vale"}, {sam, "Sam"}});
  ASSERT_TRUE(lines) << lines.error().debug();
  ASSERT_EQ(lines->size(), 5u);
  EXPECT_EQ((*lines)[0], (Line{ids[0], "[0:00] Speaker 1: early", 0}));
  EXPECT_EQ((*lines)[1].line, "[0:00] Unknown: no key");
  EXPECT_EQ((*lines)[2].line, "[0:01] Others: from the room");
  EXPECT_EQ((*lines)[3].line, "[0:02] Robin Vale: hello there");
  EXPECT_EQ((*lines)[4].line, "[1:02:05] Speaker 4: " + std::string(1497, 'a') + "...");
  EXPECT_EQ((*lines)[4].start_ms, 3'725'000u);
}

TEST_F(AskTranscriptLibrary, AMeetingThatFitsGivesItsSummaryAndWholeTranscript) {
  const auto meeting_id = meeting("Plan", 5000, "  The summary.  ");
  transcript(meeting_id, {{"mic:0", 0, "We talk about the zebra."}, {"mic:0", 1000, "Then lunch."}});
  log_statements();
  const auto sources = retrieve(db_, {"What about the zebra?", " " + meeting_id + " "}, {8192, 2048});
  ASSERT_TRUE(sources) << sources.error().debug();
  ASSERT_EQ(sources->size(), 2u);
  EXPECT_EQ((*sources)[0], (Source{meeting_id, "Plan", "The summary.", 1, 5000, 0, SourceKind::Summary}));
  EXPECT_EQ((*sources)[1], (Source{meeting_id, "Plan", "[0:00] Speaker 1: We talk about the zebra.\n"
                                                       "[0:01] Speaker 1: Then lunch.",
                                   2, 5000, 0, SourceKind::Excerpt}));
  EXPECT_FALSE(ran_full_text_query());
}

TEST_F(AskTranscriptLibrary, AMeetingOverBudgetKeepsThePassagesAroundItsHits) {
  const auto meeting_id = meeting("Long", 5000, "Short summary.");
  std::vector<SaidTurn> said;
  std::string filler;
  for (int i = 0; i < 166; ++i) filler += "lorem ";
  for (int i = 0; i < 20; ++i) {
    said.push_back({"mic:0", i * 10'000, fmt::format("{} {}", i == 10 ? "zebra" : "plain", filler)});
  }
  transcript(meeting_id, said);
  // 2000 tokens for the sources: the summary, the passage around turn 10
  // and the first piece of the rest.
  const std::string question = "What about the zebra?";
  const auto sources = retrieve(db_, {question, meeting_id}, {2000 + 1500 + 6, 0});
  ASSERT_TRUE(sources) << sources.error().debug();
  ASSERT_EQ(sources->size(), 3u);
  EXPECT_EQ((*sources)[0].kind, SourceKind::Summary);
  EXPECT_EQ((*sources)[0].num, 1u);
  EXPECT_EQ((*sources)[1].at_ms, 0u);
  EXPECT_EQ((*sources)[1].num, 2u);
  EXPECT_EQ((*sources)[2].at_ms, 90'000u);
  EXPECT_TRUE((*sources)[2].text.starts_with("[1:30] Speaker 1: plain"));
  EXPECT_NE((*sources)[2].text.find("[1:40] Speaker 1: zebra"), std::string::npos);

  // Without keywords the transcript is kept from its start.
  const auto plain = retrieve(db_, {"What did they say?", meeting_id}, {2000 + 1500 + 5, 0});
  ASSERT_TRUE(plain) << plain.error().debug();
  ASSERT_EQ(plain->size(), 3u);
  EXPECT_EQ((*plain)[2].at_ms, 30'000u);
}

TEST_F(AskTranscriptLibrary, AMeetingThatIsGoneGivesNothing) {
  const auto sources = retrieve(db_, {"What about the zebra?", "01HZZZZZZZZZZZZZZZZZZZZZZZ"}, {8192, 2048});
  ASSERT_TRUE(sources) << sources.error().debug();
  EXPECT_TRUE(sources->empty());
}

}  // namespace ask_transcript_test
}  // namespace qarn_agent::brain::ask
