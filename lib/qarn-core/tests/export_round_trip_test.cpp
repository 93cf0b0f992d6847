// A meeting written as the Markdown export and read back by the import
// readers: the title, start, length, speakers, times and words come back as
// they were, whatever the writer had to escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "qarn_core/export/documents.hpp"
#include "qarn_import/dispatch.hpp"

namespace qarn_core::export_ {
namespace {

ExportMeeting meeting_to_write() {
  ExportMeeting m;
  m.title = "R&D <plans>";
  m.when = "2026-12-28 09:00";
  m.duration_ms = 10 * 3'600'000;
  m.collection = "Work";
  m.turns = {{"Mara Lind", "R&D <b>first</b> & then *more*", 1'000, 3'000},
             {"佐藤 花子", "- a line\n1. not a list", 5'000, 8'000},
             {"ليلى حداد", "# not a heading \\ kept", 61'000, 62'000},
             {"Mara Lind", "Done.", 3'725'000, 3'726'000}};
  return m;
}

TEST(ExportRoundTrip, TheMarkdownExportReadsBackAsItWasWritten) {
  const ExportMeeting m = meeting_to_write();
  const std::string markdown = to_markdown(m);
  const auto read = qarn_import::dispatch::parse_file("2026-12-28 R&D plans.md", markdown);
  ASSERT_TRUE(read) << markdown;
  const auto* transcript = std::get_if<qarn_import::Transcript>(&*read);
  ASSERT_TRUE(transcript) << markdown;
  EXPECT_EQ(transcript->title, "R&D <plans>");
  EXPECT_EQ(transcript->when, qarn_import::When{*qarn_import::LocalTime::make(2026, 12, 28, 9, 0, 0)});
  EXPECT_EQ(transcript->duration_ms, m.duration_ms);
  ASSERT_EQ(transcript->turns.size(), m.turns.size()) << markdown;
  for (std::size_t i = 0; i < m.turns.size(); ++i) {
    const auto& turn = transcript->turns[i];
    EXPECT_EQ(turn.speaker, m.turns[i].speaker) << i;
    EXPECT_EQ(turn.start_ms, m.turns[i].start_ms) << i;
    // A line break inside a turn reads back as a space.
    std::string said = m.turns[i].text;
    std::replace(said.begin(), said.end(), '\n', ' ');
    EXPECT_EQ(turn.text, said) << i;
  }
}

}  // namespace
}  // namespace qarn_core::export_
