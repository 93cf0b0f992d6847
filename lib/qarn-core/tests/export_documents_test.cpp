// The Markdown and plain-text documents and the pieces they share: meta
// items, time stamps, due dates, summary lines and file names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "local_time_support.hpp"
#include "qarn_core/export/documents.hpp"
#include "qarn_core/export/docx.hpp"
#include "qarn_core/export/file_stem.hpp"
#include "qarn_core/export/text_parts.hpp"

namespace qarn_core::export_::export_documents_test {
namespace {

using ::testing::ElementsAre;
using qarn_core::testing::utc_ms;

ExportMeeting full_meeting() {
  ExportMeeting m;
  m.title = "Plan";
  m.when = "2025-03-14 09:05";
  m.date = "2025-03-14";
  m.duration_ms = 3'570'000;
  m.collection = "Work";
  m.format_label = "Stand-up";
  m.tags = {"team", "q1"};
  m.summary = "\n### Next **big** `step`\n* one\n\n";
  m.tasks = {{"Send the notes", "Mirela Voss", "2025-03-20 10:00", false}, {"Old", std::nullopt, std::nullopt, true}};
  m.turns = {{"Ann", "  Hello\nthere  ", 0, 1000}, {"Bo", "Fine.   ", 3'600'000, 3'601'000}};
  return m;
}

// Whole seconds under a minute, as the meeting page shows them, then the
// nearest minute.
TEST(ExportPieces, MetaItemsWriteTheDurationAsThePageDoes) {
  struct Case {
    std::int64_t duration_ms;
    std::string_view shown;
  };
  const Case cases[] = {{-5, "0 s"},          {0, "0 s"},           {21'900, "21 s"},
                        {59'999, "59 s"},     {60'000, "1 min"},    {89'999, "1 min"},
                        {90'000, "2 min"},    {3'570'000, "1 h 0 min"}, {3'900'000, "1 h 5 min"}};
  for (const auto& c : cases) {
    ExportMeeting m;
    m.when = "w";
    m.duration_ms = c.duration_ms;
    EXPECT_THAT(meta(m), ElementsAre("w", c.shown)) << c.duration_ms;
  }
  ExportMeeting bare;
  EXPECT_THAT(meta(bare), ElementsAre(""));
  EXPECT_THAT(meta(full_meeting()), ElementsAre("2025-03-14 09:05", "1 h 0 min", "Work", "Stand-up", "#team #q1"));
}

TEST(ExportPieces, TurnStampsAreShortBelowAnHour) {
  EXPECT_EQ(turn_stamp(-10), "0:00");
  EXPECT_EQ(turn_stamp(187'000), "3:07");
  EXPECT_EQ(turn_stamp(3'599'999), "59:59");
  EXPECT_EQ(turn_stamp(3'600'000), "1:00:00");
  EXPECT_EQ(turn_stamp(3'787'000), "1:03:07");
}

TEST(ExportPieces, DueDatesShowTheTimeOnlyWhenNotMidnightOrAllDay) {
  qarn_core::testing::ScopedTz berlin("Europe/Berlin");
  EXPECT_EQ(due_text(std::nullopt), std::nullopt);
  EXPECT_EQ(due_text(repo::Due{utc_ms(2025, 3, 20, 13, 30), false}), "2025-03-20 14:30");
  EXPECT_EQ(due_text(repo::Due{utc_ms(2025, 3, 20, 11, 0), true}), "2025-03-20");
  EXPECT_EQ(due_text(repo::Due{utc_ms(2025, 3, 19, 23, 0), false}), "2025-03-20");
  EXPECT_EQ(due_text(repo::Due{utc_ms(2025, 3, 19, 23, 1), false}), "2025-03-20 00:01");
  EXPECT_EQ(local(utc_ms(1969, 12, 31, 23, 59, 59) + 999, "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:59:59");
  EXPECT_EQ(local(std::numeric_limits<std::int64_t>::max(), "%Y"), "");
}

TEST(ExportPieces, PlainLinesDropMarkdownMarks) {
  EXPECT_THAT(plain_lines("### A **bold** `code` line\r\n* item\n- kept\n\n  #tag _x_\nlast"),
              ElementsAre("A bold code line", "- item", "- kept", "", "tag _x_", "last"));
  EXPECT_THAT(plain_lines("one\n"), ElementsAre("one"));
  EXPECT_TRUE(plain_lines("").empty());
}

TEST(ExportPieces, FileStemsAreSafeShortAndNeverEmpty) {
  struct Case {
    std::string title;
    std::string date;
    std::string stem;
  };
  const Case cases[] = {
      {"Q1: plan/review...", "2025-03-14", "2025-03-14 Q1 plan review"},
      {"Untitled meeting", "2025-03-14", "2025-03-14 Untitled meeting"},
      {"???", "", "meeting"},
      {"..hidden\t\x7F name\u0085.", "", "hidden name"},
      {"a<b>c|d\"e*f\\g", "2025-03-14", "2025-03-14 a b c d e f g"},
      {std::string(67, 'x') + ". . .yz", "2025-03-14", "2025-03-14 " + std::string(67, 'x')},
      {std::string(100, 'y'), "", std::string(80, 'y')},
      {"bad \xFF byte", "", "bad \uFFFD byte"},
      // A bidirectional control would show the name turned around, as an
      // ".exe" here.
      {"Invoice \u202Eexe.pdf", "2025-03-14", "2025-03-14 Invoice exe.pdf"},
      {"a\u202Ab\u202Bc\u202Cd\u202De", "", "a b c d e"},
      {"\u2066x\u2067y\u2068z\u2069", "", "x y z"},
      {"\u200Eleft\u200Fright\u061Cend", "", "left right end"},
  };
  for (const auto& c : cases) {
    ExportMeeting m;
    m.title = c.title;
    m.date = c.date;
    EXPECT_EQ(file_stem(m), c.stem) << c.title;
  }
}

TEST(ExportDocuments, MarkdownHasItsSectionsAndEndsWithOneLineFeed) {
  EXPECT_EQ(to_markdown(full_meeting()),
            "# Plan\n\n2025-03-14 09:05 \u00B7 1 h 0 min \u00B7 Work \u00B7 Stand-up \u00B7 #team #q1\n"
            "\n## Summary\n\n### Next **big** `step`\n* one\n"
            "\n## Tasks\n\n- [ ] Send the notes (Mirela Voss), due 2025-03-20 10:00\n- [x] Old\n"
            "\n## Transcript\n\n**Ann** (0:00): Hello\nthere\n\n**Bo** (1:00:00): Fine.\n");
  ExportMeeting bare;
  bare.title = "T";
  EXPECT_EQ(to_markdown(bare), "# T\n");
  // A control left out after the last turn's white space leaves no blank line.
  bare.turns = {{"Ann", "ok\n\a", 0, 1000}};
  const std::string ended = to_markdown(bare);
  EXPECT_TRUE(ended.ends_with("(0:00): ok\n")) << ended;
}

TEST(ExportDocuments, MarkdownWritesOutsideTextAsTheWordsThatWereSaid) {
  ExportMeeting m;
  m.title = "#1 <b>Invoice</b> & co";
  m.when = "2025-03-14 09:05";
  m.tags = {"<i>"};
  m.summary = "## Notes\n- <script>alert(1)</script><img src=x onerror=alert(2)>\n> kept & said";
  m.tasks = {{"- send it", "<Ann>", std::nullopt, false}};
  m.turns = {{"Bo <b>", "# not a heading\n1. not a list\n12) nor this\n  * nor a bullet\n---\n===\n+ x\n2024 was long",
              0, 1000},
             {"Cy", "a path C:\\Users\\n and \\<tag> and \\x", 1000, 2000},
             // A stored bell and escape sequences never reach a terminal.
             {std::string("Dee\a\0", 5), "red \x1b[31mtext\u009b0m\r\n\tend", 2000, 3000}};
  EXPECT_EQ(to_markdown(m),
            "# \\#1 &lt;b&gt;Invoice&lt;/b&gt; &amp; co\n\n2025-03-14 09:05 \u00B7 #&lt;i&gt;\n"
            // The summary keeps its own Markdown, never its HTML.
            "\n## Summary\n\n## Notes\n- &lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;\n"
            "&gt; kept &amp; said\n"
            "\n## Tasks\n\n- [ ] \\- send it (&lt;Ann&gt;)\n"
            "\n## Transcript\n\n**Bo &lt;b&gt;** (0:00): \\# not a heading\n1\\. not a list\n12\\) nor this\n"
            "  \\* nor a bullet\n\\---\n\\===\n\\+ x\n2024 was long\n\n"
            "**Cy** (0:01): a path C:\\\\Users\\\\n and \\\\&lt;tag&gt; and \\\\x\n\n"
            "**Dee** (0:02): red \\[31mtext0m\n\tend\n");
  m.summary.reset();
  m.tasks.clear();
  EXPECT_EQ(to_text(m).substr(to_text(m).rfind("Dee")), "Dee (0:02): red [31mtext0m\n\tend\n");
}

TEST(ExportPieces, WordsOpenNoCodeBlockDrawNoRuleAndMarkNoEmphasis) {
  struct Case {
    std::string_view text;
    std::string_view words;
  };
  const Case cases[] = {
      {"one\n```\ntwo", "one\n\\`\\`\\`\ntwo"},
      {"```cpp", "\\`\\`\\`cpp"},
      {"a ``` b", "a \\`\\`\\` b"},
      {"  ~~~\nx", "  \\~\\~\\~\nx"},
      {"___", "\\_\\_\\_"},
      {"_ _ _  ", "\\_ \\_ \\_  "},
      {"***", "\\*\\*\\*"},
      {"---", "\\---"},
      // Nor code, emphasis, strikethrough or a table cell.
      {"``code`` and ~~struck~~", "\\`\\`code\\`\\` and \\~\\~struck\\~\\~"},
      {"**not bold**, _under_ and `code`", "\\*\\*not bold\\*\\*, \\_under\\_ and \\`code\\`"},
      {"__init__ | x", "\\_\\_init\\_\\_ \\| x"},
      // A backslash is the text's own, whatever follows it.
      {"C:\\Users\\mara\\notes", "C:\\\\Users\\\\mara\\\\notes"},
      // A control before a mark is left out before the line start is read.
      {"x\n\x1b# heading", "x\n\\# heading"},
      {"x\n\a- item", "x\n\\- item"},
      {"x\n\a```", "x\n\\`\\`\\`"},
  };
  for (const auto& c : cases) EXPECT_EQ(as_words(c.text), c.words) << c.text;
}

TEST(ExportPieces, WordsFormNoLinkImageOrDefinition) {
  EXPECT_EQ(as_words("Budget [x](javascript:alert(1)) review"), "Budget \\[x\\](javascript:alert(1)) review");
  EXPECT_EQ(as_words("![i](javascript:alert(13)) <javascript:alert(12)>"),
            "!\\[i\\](javascript:alert(13)) &lt;javascript:alert(12)&gt;");
  EXPECT_EQ(as_words("[ref]: javascript:alert(14)"), "\\[ref\\]: javascript:alert(14)");
  EXPECT_EQ(as_words("[[People/Dee]]"), "\\[\\[People/Dee\\]\\]");
  // Nor an address that renderers link by themselves.
  EXPECT_EQ(as_words("HTTPS://evil.example/x WWW.evil.example bob@evil.example at 14:05"),
            "HTTPS\\://evil.example/x WWW\\.evil.example bob\\@evil.example at 14:05");
  // A backslash of the text's own stays a backslash before the bracket.
  EXPECT_EQ(as_words("\\[x]"), "\\\\\\[x\\]");
}

TEST(ExportPieces, SummaryKeepsWebLinksAndWritesOtherAddressesAsWords) {
  struct Case {
    std::string_view summary;
    std::string_view markdown;
  };
  const Case cases[] = {
      {"[plan](https://example.com/a_(b)) [m](mailto:a@b.c) [h](HTTP://x) [p](notes/plan.md) [t](#top)",
       "[plan](https://example.com/a_(b)) [m](mailto:a@b.c) [h](HTTP://x) [p](notes/plan.md) [t](#top)"},
      {"[the plan](javascript:alert(21)) ![chart](javascript:alert(22))",
       "[the plan]\\(javascript:alert(21)) ![chart]\\(javascript:alert(22))"},
      // Spelled as renderers still read it: capitals, an escaped colon, white
      // space or a line feed before the address.
      {"[a](JavaScript:x) [b](javascript\\:x) [c](  \u00A0vbscript:x) [d](\ndata:text/html,x)",
       "[a]\\(JavaScript:x) [b]\\(javascript\\:x) [c]\\(  \u00A0vbscript:x) [d]\\(\ndata:text/html,x)"},
      {"[r]: javascript:alert(23)\n- [s]:\n  file:///etc/passwd\n[w]: https://example.com",
       "[r]\\: javascript:alert(23)\n- [s]\\:\n  file:///etc/passwd\n[w]: https://example.com"},
      // A browser drops tabs and line feeds inside an address; control
      // characters go before that.
      {"[c](java\nscript:alert(1)) [d](vb\tscr\ript:x) [e](\x01\x1f javascript:x) [f](ht\ntps://x)",
       "[c]\\(java\nscript:alert(1)) [d]\\(vb\tscript:x) [e]\\( javascript:x) [f](ht\ntps://x)"},
      // What is not an address of a scheme is left as it is.
      {"[a]: b and [c](d:e:f) ratio 1:2 [x]:y", "[a]: b and [c]\\(d:e:f) ratio 1:2 [x]:y"},
  };
  for (const auto& c : cases) EXPECT_EQ(as_markdown(c.summary), c.markdown) << c.summary;
}

TEST(ExportPieces, SummaryFenceLeftOpenIsClosedAtItsEnd) {
  struct Case {
    std::string_view summary;
    std::string_view markdown;
  };
  const Case cases[] = {
      {"## Plan\n```\ncode", "## Plan\n```\ncode\n```"},
      {"````js\ncode\n```\n", "````js\ncode\n```\n````"},
      {"~~~\n```\n", "~~~\n```\n~~~"},
      {" ```\ncode", " ```\ncode\n```"},
      // Closed fences stay as they are; a close only one renderer reads as
      // one is written plainly.
      {"```\ncode\n```\nafter", "```\ncode\n```\nafter"},
      {"```\ncode\n  ```~ \n```\n", "```\ncode\n  ```\n```\n```"},
      {"```\ncode\n```\t\n", "```\ncode\n```\n"},
      // Not fences: inline code, a fence indented as code.
      {"a ``` b\n```x`y\n    ```\n", "a ``` b\n```x`y\n    ```\n"},
      // After a list item an indented fence may be the item's or not:
      // written as words. A fence on the item's own line ends with the list.
      {"- one\n  ```\n  code\n", "- one\n  \\```\n  code\n"},
      {"- ```\n  code\n", "- ```\n  code\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(as_markdown(c.summary), c.markdown) << c.summary;
}

TEST(ExportDocuments, PlainTextCleansTheSummaryLineByLine) {
  EXPECT_EQ(to_text(full_meeting()),
            "Plan\n2025-03-14 09:05, 1 h 0 min, Work, Stand-up, #team #q1\n"
            "\nSUMMARY\n\n\nNext big step\n- one\n\n"
            "\nTASKS\n\n[ ] Send the notes (Mirela Voss), due 2025-03-20 10:00\n[x] Old\n"
            "\nTRANSCRIPT\n\nAnn (0:00): Hello\nthere\nBo (1:00:00): Fine.\n");
  ExportMeeting bare;
  bare.title = "T";
  EXPECT_EQ(to_text(bare), "T\n\n");
}

// A meeting still to be transcribed says so where its transcript would be,
// in every document; captions have no place for it.
TEST(ExportDocuments, AMeetingNotTranscribedYetSaysSoInPlaceOfItsTranscript) {
  ExportMeeting waiting;
  waiting.title = "T";
  waiting.when = "2025-03-14 09:05";
  waiting.not_transcribed = true;
  EXPECT_EQ(to_markdown(waiting), "# T\n\n2025-03-14 09:05\n\n## Transcript\n\nThis meeting is not transcribed yet.\n");
  EXPECT_EQ(to_text(waiting), "T\n2025-03-14 09:05\n\nTRANSCRIPT\n\nThis meeting is not transcribed yet.\n");
  EXPECT_NE(to_docx(waiting).find("This meeting is not transcribed yet."), std::string::npos);
}

}  // namespace
}  // namespace qarn_core::export_::export_documents_test
