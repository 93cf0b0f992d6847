// The transcript as SRT and WebVTT captions: cue layout and times, escaping,
// and line breaks in a speaker or a text, which must not break a cue. The
// import readers read every written file back to the same turns.
#include <gtest/gtest.h>

#include "qarn_core/export/captions.hpp"
#include "qarn_core/export/text_parts.hpp"
#include "qarn_import/subtitle.hpp"

namespace qarn_core::export_::export_captions_test {
namespace {

ExportMeeting with_turns(std::vector<ExportTurn> turns) {
  ExportMeeting m;
  m.title = "T";
  m.turns = std::move(turns);
  return m;
}

TEST(ExportCaptions, SrtNumbersCuesAndEndsLinesWithCrLf) {
  auto m = with_turns({{"Ann", " Hi & <b>bye</b> ", 62'345, 63'000},
                       {"Bo", "  ", 5'000, 5'000},
                       {"Cy", "x", -20, -30},
                       {"Di", "late", 360'000'000, 360'000'001}});
  EXPECT_EQ(to_srt(m),
            "1\r\n00:01:02,345 --> 00:01:03,000\r\nAnn: Hi & <b>bye</b>\r\n\r\n"
            "2\r\n00:00:05,000 --> 00:00:06,000\r\nBo: \r\n\r\n"
            "3\r\n00:00:00,000 --> 00:00:00,980\r\nCy: x\r\n\r\n"
            "4\r\n100:00:00,000 --> 100:00:00,001\r\nDi: late\r\n\r\n");
  EXPECT_EQ(to_srt(with_turns({})), "");
}

TEST(ExportCaptions, VttEscapesMarkupInVoiceAndText) {
  auto m = with_turns({{"A<b>&", "1 < 2 > 0 & done -->", 1'000, 500}});
  EXPECT_EQ(to_vtt(m), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v A&lt;b&gt;&amp;>1 &lt; 2 &gt; 0 &amp; done --&gt;\n\n");
  EXPECT_EQ(to_vtt(with_turns({})), "WEBVTT\n\n");
  EXPECT_EQ(markup_escaped("&lt;"), "&amp;lt;");
}

// Every kind of line break, blank lines included, inside a speaker's name or
// a turn's text is one space, so no cue is cut short or split in two.
TEST(ExportCaptions, LineBreaksInsideACueBecomeSpaces) {
  auto m = with_turns({{"Ann\r\nLee", "first\r\n\r\nsecond", 0, 1'000},
                       {"Bo\nRay", "a\rb\n2\n00:00:09,000 --> 00:00:10,000\nc", 1'000, 2'000}});
  EXPECT_EQ(to_srt(m),
            "1\r\n00:00:00,000 --> 00:00:01,000\r\nAnn Lee: first  second\r\n\r\n"
            "2\r\n00:00:01,000 --> 00:00:02,000\r\nBo Ray: a b 2 00:00:09,000 --> 00:00:10,000 c\r\n\r\n");
}

TEST(ExportCaptions, TheImportReadersReadBackEveryTurn) {
  auto m = with_turns({{"Mirela Voss", "Shall we start?\nYes.", 1'200, 4'800},
                       {"Speaker 1", "R&D first, then budget.", 5'000, 9'250},
                       {"Mirela\r\nVoss", "Agreed.\r\n\r\nNext.", 9'250, 9'250},
                       {"Speaker 1", "Done.", 3'700'000, 3'702'500}});
  struct Expected {
    std::string speaker;
    std::string text;
    std::int64_t start_ms;
    std::int64_t end_ms;
  };
  const std::vector<Expected> expected = {{"Mirela Voss", "Shall we start? Yes.", 1'200, 4'800},
                                          {"Speaker 1", "R&D first, then budget.", 5'000, 9'250},
                                          {"Mirela Voss", "Agreed. Next.", 9'250, 10'250},
                                          {"Speaker 1", "Done.", 3'700'000, 3'702'500}};
  for (const auto& read : {qarn_import::subtitle::parse_srt("m.srt", to_srt(m)),
                           qarn_import::subtitle::parse_vtt("m.vtt", to_vtt(m))}) {
    ASSERT_EQ(read.turns.size(), expected.size()) << qarn_import::format_name(read.format);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& turn = read.turns[i];
      EXPECT_EQ(turn.speaker, expected[i].speaker) << i;
      EXPECT_EQ(turn.text, expected[i].text) << i;
      EXPECT_EQ(turn.start_ms, expected[i].start_ms) << i;
      EXPECT_EQ(turn.end_ms, expected[i].end_ms) << i;
    }
  }
}

}  // namespace
}  // namespace qarn_core::export_::export_captions_test
