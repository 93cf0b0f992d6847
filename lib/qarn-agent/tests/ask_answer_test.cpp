#include <gtest/gtest.h>

#include "qarn_agent/brain/ask/answer.hpp"

namespace qarn_agent::brain::ask {
namespace ask_answer_test {

Source numbered(std::uint64_t num, std::string text = "text", SourceKind kind = SourceKind::Excerpt) {
  return Source{.meeting_id = "m" + std::to_string(num), .title = "Meeting " + std::to_string(num),
                .text = std::move(text), .num = num, .started_at = 1000 * static_cast<std::int64_t>(num),
                .at_ms = 60'000 * num, .kind = kind};
}

std::vector<std::uint64_t> cited(const AskAnswer& answer) {
  std::vector<std::uint64_t> out;
  for (const auto& c : answer.citations) out.push_back(c.n);
  return out;
}

TEST(AskAnswer, CitationMarkersAreCheckedAgainstTheSources) {
  const std::vector<Source> one_to_three = {numbered(1), numbered(2), numbered(3)};
  const std::vector<Source> one_and_three = {numbered(1), numbered(3)};
  struct Case {
    std::string answer;
    const std::vector<Source>* sources;
    std::string expected;
    std::vector<std::uint64_t> cited;
  };
  const std::vector<Case> cases = {
      {"It ships Monday [2].", &one_to_three, "It ships Monday [2].", {2}},
      {"It ships [2, 2].", &one_to_three, "It ships [2].", {2}},
      {"It ships [2,7].", &one_to_three, "It ships [2].", {2}},
      {"It ships Monday [7]", &one_to_three, "It ships Monday", {}},
      {"It ships Monday [7].", &one_to_three, "It ships Monday.", {}},
      {"Yes [ 1 , 3 ] indeed", &one_and_three, "Yes [ 1 , 3 ] indeed", {1, 3}},
      {"Yes [1234567] no", &one_to_three, "Yes [1234567] no", {}},
      {"A [3]. B [1]. C [3].", &one_to_three, "A [3]. B [1]. C [3].", {3, 1}},
      {"List:\n[9] \titem", &one_to_three, "List:\nitem", {}},
      {"Not [a] or [1 2] or [", &one_to_three, "Not [a] or [1 2] or [", {}},
      {"[1][3]", &one_to_three, "[1][3]", {1, 3}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_citations(c.answer, *c.sources);
    EXPECT_EQ(parsed.answer, c.expected) << c.answer;
    EXPECT_EQ(cited(parsed), c.cited) << c.answer;
  }
}

TEST(AskAnswer, TimeMarkersCiteTheOneSourceHoldingThatMoment) {
  const std::vector<Source> sources = {numbered(1, "[9:41] Jo: no"), numbered(2, "plain"),
                                       numbered(4, "[9:39] Jo: before\n  - [9:40] Sam: the moment"),
                                       numbered(5, "[1:02:09] Jo: late\n[1:02:09] Jo: again")};
  struct Case {
    std::string answer;
    std::string expected;
    std::vector<std::uint64_t> cited;
  };
  const std::vector<Case> cases = {
      {"At [9:40] Sam said so.", "At [4] Sam said so.", {4}},
      {"Sam said so [4][9:40].", "Sam said so [4].", {4}},
      {"Sam said so [4] [9:40].", "Sam said so [4] [4].", {4}},
      {"Late [1:02:09].", "Late [5].", {5}},
      {"Never [9:42].", "Never [9:42].", {}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_citations(c.answer, sources);
    EXPECT_EQ(parsed.answer, c.expected) << c.answer;
    EXPECT_EQ(cited(parsed), c.cited) << c.answer;
  }
  // A moment two sources begin lines with points at neither.
  const std::vector<Source> twice = {numbered(1, "[9:40] a"), numbered(2, "[9:40] b")};
  EXPECT_EQ(parse_citations("At [9:40].", twice).answer, "At [9:40].");
}

TEST(AskAnswer, CitationsCarryTheSourcesMeetingMomentAndPreview) {
  const auto parsed = parse_citations("  See [2].  ", {numbered(2, "# Notes\n- [4:07] Jo: the plan\n> quoted")});
  EXPECT_EQ(parsed.answer, "See [2].");
  ASSERT_EQ(parsed.citations.size(), 1u);
  EXPECT_EQ(parsed.citations[0], (AskCitation{2, "m2", "Meeting 2", 2000, 120'000, "Jo: the plan quoted"}));
  EXPECT_EQ(to_json(parsed).dump(),
            R"({"answer":"See [2].","citations":[{"n":2,"meetingId":"m2","title":"Meeting 2","startedAt":2000,)"
            R"("ms":120000,"snippet":"Jo: the plan quoted"}]})");
}

TEST(AskAnswer, RepliesAreCleaned) {
  struct Case {
    std::string reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"  <think>\nhmm\n</think>\n\nThe answer [1].", "The answer [1]."},
      {"<think>never closed\nThe answer", "<think>never closed\nThe answer"},
      {"Before <think>x</think> after", "Before <think>x</think> after"},
      {"Jo \u2014 the lead \u2014 agreed.", "Jo, the lead, agreed."},
      {"Pages 3\u20145 and 7 \u2015 9", "Pages 3-5 and 7, 9"},
      {"line one  \r\nline two\t\n\n", "line one\nline two"},
      {"<think>only thinking</think>  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_answer(c.reply), c.expected) << c.reply;
}

TEST(AskAnswer, StampsReadMinutesOrHours) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"9:40", 580'000},    {" 1:02:09 ", 3'729'000}, {"999:59", 59'999'000}, {"0:00", 0},
      {"9:60", std::nullopt}, {"9", std::nullopt},    {"1:2:3:4", std::nullopt}, {"9:4a", std::nullopt},
      {"1000:00", std::nullopt}, {":40", std::nullopt}, {"9:040", 580'000},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(stamp_ms(text), ms) << text;
}

TEST(AskAnswer, SnippetSkipsHeadingsAndMarks) {
  EXPECT_EQ(snippet("# Weekly\n## Notes\n\n- Ship it\n* [12:01] Jo: done\n[x] kept"), "Ship it Jo: done [x] kept");
  EXPECT_EQ(snippet("# Only\n## Headings"), "Only Headings");
  const std::string long_line(250, 'a');
  EXPECT_EQ(snippet(long_line + "\nnever read"), std::string(197, 'a') + "...");
}

TEST(AskAnswer, ErrorsAndTheNotFoundAnswerSayTheirSentences) {
  EXPECT_EQ(AskError::declined().message(), "Your AI source declined to answer this question.");
  EXPECT_EQ(AskError::chat(std::string(kEmptyAnswerReason)).message(),
            "Ask Orvek could not get an answer from your AI source: it sent back an empty answer");
  EXPECT_EQ(not_found(), (AskAnswer{"I could not find anything about that in your meetings.", {}}));
}

}  // namespace ask_answer_test
}  // namespace qarn_agent::brain::ask
