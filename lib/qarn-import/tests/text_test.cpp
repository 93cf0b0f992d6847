#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "qarn_import/text.hpp"

namespace qarn_import::text {
namespace {

using qarn_import::testing::day;
using qarn_import::testing::local;
using qarn_import::testing::turn;
using qarn_import::testing::utc;
using Turns = std::vector<TranscriptTurn>;

TEST(ImportText, NameColonLinesGiveSpeakerTurns) {
  Scan s = scan("Mara Lind: Hello.\nTomas Berg: Hi.\nMara Lind: How are you?\nTomas Berg: Fine.\n", false);
  EXPECT_EQ(s.turns, (Turns{turn("Mara Lind", {}, {}, "Hello."), turn("Tomas Berg", {}, {}, "Hi."),
                            turn("Mara Lind", {}, {}, "How are you?"), turn("Tomas Berg", {}, {}, "Fine.")}));
  EXPECT_EQ(s.turn_lines, 4u);
  EXPECT_EQ(s.content_lines, 4u);
  EXPECT_TRUE(looks_like_transcript("Mara Lind: Hello.\nTomas Berg: Hi.\nMara Lind: How are you?\nTomas Berg: Fine."));

  const char* two = "Mara Lind: Hello.\nTomas Berg: Hi.";
  EXPECT_EQ(scan(two, false).turns, (Turns{turn("Mara Lind", {}, {}, "Hello."), turn("Tomas Berg", {}, {}, "Hi.")}));
  EXPECT_FALSE(looks_like_transcript(two));
}

TEST(ImportText, UntrustedSingleUseLabelsJoinTheTurnBefore) {
  EXPECT_EQ(scan("Mara Lind: Hello.\nTomas Berg: Hi.\nMara Lind: First point.\nTomas Berg: Sure.\nJon Bell: Me too.",
                 false)
                .turns,
            (Turns{turn("Mara Lind", {}, {}, "Hello."), turn("Tomas Berg", {}, {}, "Hi."),
                   turn("Mara Lind", {}, {}, "First point."), turn("Tomas Berg", {}, {}, "Sure. Jon Bell: Me too.")}));
  EXPECT_EQ(scan("Mara Lind: Hello.\nTomas Berg: Hi.\nMara Lind: First point.\nTomas Berg: Sure.\n"
                 "[00:00:09] Jon Bell: Me too.",
                 false)
                .turns.back(),
            turn("Jon Bell", 9'000, {}, "Me too."));
  EXPECT_EQ(scan("Mara Lind: Hello.\nTomas Berg: Hi.\nMara Lind: Again.", false).turns,
            (Turns{turn("Mara Lind", {}, {}, "Hello. Tomas Berg: Hi."), turn("Mara Lind", {}, {}, "Again.")}));
  EXPECT_EQ(scan("Mara Lind: Hello.\nNote: bring the slides\nTomas Berg: Hi.\nMara Lind: Yes.\nTomas Berg: Ok.", false)
                .turns.front(),
            turn("Mara Lind", {}, {}, "Hello. Note: bring the slides"));
}

TEST(ImportText, SpeakerAndClockLinesTakeTheFollowingWords) {
  const char* otter = "Mara Lind  0:03\nHello there\nand welcome.\n\nTomas Berg  0:10\nThanks.\n";
  Scan s = scan(otter, false);
  EXPECT_EQ(s.turns, (Turns{turn("Mara Lind", 3'000, {}, "Hello there and welcome."),
                            turn("Tomas Berg", 10'000, {}, "Thanks.")}));
  EXPECT_EQ(s.otter_lines, 2u);
  Transcript t = parse_text_transcript("call.txt", otter);
  EXPECT_EQ(t.format, Format::Otter);
  EXPECT_TRUE(t.timed);
  EXPECT_EQ(t.turns, (Turns{turn("Mara Lind", 3'000, 10'000, "Hello there and welcome."),
                            turn("Tomas Berg", 10'000, 10'400, "Thanks.")}));
}

TEST(ImportText, ClusterLabelsAlwaysStandAndCuesAreTheirOwnTurns) {
  EXPECT_EQ(scan("[00:00:05] Speaker 1: Hi\n[00:00:09] Speaker 2: Hello", false).turns,
            (Turns{turn("Speaker 1", 5'000, {}, "Hi"), turn("Speaker 2", 9'000, {}, "Hello")}));
  EXPECT_EQ(scan("Speaker 1: Hi\n[Music]\nthen words\nSpeaker 2: Hello", false).turns,
            (Turns{turn("Speaker 1", {}, {}, "Hi"), turn({}, {}, {}, "[Music]"), turn({}, {}, {}, "then words"),
                   turn("Speaker 2", {}, {}, "Hello")}));
}

TEST(ImportText, TextBeforeTheFirstTurnIsATurnInMarkdownAndAHeaderInText) {
  const char* body = "Intro words\n**Mara:** Hi\n**Tomas:** Hello\n";
  Scan md = scan(body, true);
  EXPECT_EQ(md.turns, (Turns{turn({}, {}, {}, "Intro words"), turn("Mara", {}, {}, "Hi"),
                             turn("Tomas", {}, {}, "Hello")}));
  EXPECT_TRUE(md.header_lines.empty());
  Scan txt = scan(body, false);
  EXPECT_EQ(txt.turns, (Turns{turn("Mara", {}, {}, "Hi"), turn("Tomas", {}, {}, "Hello")}));
  EXPECT_EQ(txt.header_lines.joined(), "Intro words");
  EXPECT_EQ(txt.header_lines.size(), 1u);
}

TEST(ImportText, ParagraphsBecomeTurnsWithoutSpeakerMarks) {
  const char* text = "Meeting: Budget\nDate: 2024-03-05\n\nFirst paragraph\n\nSecond paragraph\n";
  Scan s = scan(text, false);
  EXPECT_EQ(s.turns, (Turns{turn({}, {}, {}, "First paragraph"), turn({}, {}, {}, "Second paragraph")}));
  EXPECT_EQ(s.header_lines.joined(), "Meeting: Budget\nDate: 2024-03-05");
  EXPECT_EQ(s.header_lines.size(), 2u);
  Transcript t = parse_text_transcript("notes.txt", text);
  EXPECT_EQ(t.title, "Budget");
  EXPECT_EQ(t.when, When{day(2024, 3, 5)});
  EXPECT_FALSE(t.timed);
  EXPECT_EQ(t.turns, (Turns{turn({}, 0, 800, "First paragraph"), turn({}, 800, 1'600, "Second paragraph")}));
}

TEST(ImportText, ParagraphsKeepHeadingsAndLeadingQuotesAsHeader) {
  struct Case {
    const char* text;
    Turns turns;
    const char* header;
  };
  const Case cases[] = {
      // A lone paragraph is a turn even when it reads like a header.
      {"Meeting: Budget\nDate: 2024-03-05\n", {turn({}, {}, {}, "Meeting: Budget Date: 2024-03-05")}, ""},
      {"# Notes\n> quoted\nfirst\n> later quote\n\n## Part\nsecond\n",
       {turn({}, {}, {}, "first later quote"), turn({}, {}, {}, "second")},
       "# Notes\nquoted\n## Part"},
      {"Title: x\nmore\n\nbody\n", {turn({}, {}, {}, "body")}, "Title: x\nmore"},
  };
  for (const auto& c : cases) {
    Scan s = scan(c.text, false);
    EXPECT_EQ(s.turns, c.turns) << c.text;
    EXPECT_EQ(s.header_lines.joined(), c.header) << c.text;
  }
}

TEST(ImportText, TurnTextsAreCleaned) {
  EXPECT_EQ(scan("Mara Lind: **Key point**\nMara Lind: **a** and  **b** [[x|y]]", false).turns,
            (Turns{turn("Mara Lind", {}, {}, "Key point"), turn("Mara Lind", {}, {}, "**a** and **b** y")}));
}

TEST(ImportText, TextReaderTakesTitleStartAndLengthFromTheHeader) {
  const char* text =
      "Title: 2024-03-05 Weekly sync (Transcript)\n"
      "When: 2024-03-05 09:00 PST\n"
      "Duration: 45 min\n"
      "\n"
      "[00:00:01] Mara Lind: Hello.\n"
      "[00:00:04] Tomas Berg: Hi.\n";
  Transcript t = parse_text_transcript("x.txt", text);
  EXPECT_EQ(t.title, "Weekly sync");
  EXPECT_EQ(t.when, utc(2024, 3, 5, 17, 0));
  EXPECT_EQ(t.duration_ms, 2'700'000);
  EXPECT_EQ(t.format, Format::Text);
  EXPECT_EQ(t.turns, (Turns{turn("Mara Lind", 1'000, 4'000, "Hello."), turn("Tomas Berg", 4'000, 2'700'000, "Hi.")}));
}

TEST(ImportText, MarkdownReaderUsesFrontMatterAndTheFirstHeading) {
  const char* md =
      "---\n"
      "meeting: \"[[2024-03-05 Budget|Budget]]\"\n"
      "plaud_id: p-1\n"
      "duration_min: \"45\"\n"
      "---\n"
      "# Untitled\n"
      "**Mara:** Hi\n"
      "**Tomas:** Hello\n";
  Transcript t = parse_markdown_transcript("2024-03-06 budget.md", md);
  EXPECT_EQ(t.format, Format::Markdown);
  EXPECT_EQ(t.title, std::nullopt);  // a generic heading gives no title
  EXPECT_EQ(t.links.meeting, "2024-03-05 Budget");
  EXPECT_EQ(t.links.plaud_id, "p-1");
  EXPECT_EQ(t.when, When{day(2024, 3, 6)});
  EXPECT_EQ(t.duration_ms, 2'700'000);
  EXPECT_EQ(t.turns, (Turns{turn("Mara", 0, 1'350'000, "Hi"), turn("Tomas", 1'350'000, 2'700'000, "Hello")}));

  Transcript titled = parse_markdown_transcript("x.md", "# Q3 Planning (transcript)\nMara: Hi\nTomas: Yo\n");
  EXPECT_EQ(titled.title, "Q3 Planning");
}

TEST(ImportText, TheExportsOwnMetaLineIsTheTimeAndLengthAndTheTextIsDecoded) {
  const char* md =
      "# Budget &amp; \\#3 review\n\n2026-12-28 09:00 \u00B7 10 h 0 min \u00B7 Work\n\n## Transcript\n\n"
      "**Mara Lind** (0:01): R&amp;D &lt;b&gt;first&lt;/b&gt;\n\n"
      "**佐藤 花子** (0:05): \\- a line \\*not\\* bold, 1\\. and \\\\ kept\n\n"
      "**Mara Lind** (0:09): Done.\n";
  Transcript t = parse_markdown_transcript("x.md", md);
  EXPECT_EQ(t.title, "Budget & #3 review");
  EXPECT_EQ(t.when, When{local(2026, 12, 28, 9, 0)});
  EXPECT_EQ(t.duration_ms, 600 * 60'000);
  ASSERT_EQ(t.turns.size(), 3u);
  EXPECT_EQ(t.turns[0].speaker, "Mara Lind");
  EXPECT_EQ(t.turns[0].start_ms, 1'000);
  EXPECT_EQ(t.turns[0].text, "R&D <b>first</b>");
  EXPECT_EQ(t.turns[1].speaker, "佐藤 花子");
  EXPECT_EQ(t.turns[1].text, "- a line *not* bold, 1. and \\ kept");

  // Text before the first turn that gives no start is still said.
  Transcript said = parse_markdown_transcript("x.md", "# Sync\n\nHello all.\n\nMara: Hi\nTomas: Yo\nMara: Ok\nTomas: Fine\n");
  ASSERT_EQ(said.turns.size(), 5u);
  EXPECT_EQ(said.turns[0].text, "Hello all.");
}

TEST(ImportText, TitlesAndDurations) {
  EXPECT_EQ(title_from("2024-03-05 Weekly sync (Transcript)"), "Weekly sync");
  EXPECT_EQ(title_from("Untitled"), std::nullopt);
  EXPECT_EQ(title_from("Recording 3"), std::nullopt);
  for (const char* bad : {"0", "-5", "1440", "abc"}) {
    std::string md = std::string("---\nduration_min: ") + bad + "\n---\nMara: Hi\n";
    EXPECT_EQ(parse_markdown_transcript("x.md", md).duration_ms, std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace qarn_import::text
