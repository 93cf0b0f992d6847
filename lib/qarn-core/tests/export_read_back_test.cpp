// What an export holds, the import readers give back: the summary, each
// task with its owner and state, and words that read as Markdown, in every
// format that writes them; and every turn, whatever its speaker's label.
#include <gtest/gtest.h>

#include <variant>

#include "qarn_core/export/captions.hpp"
#include "qarn_core/export/docx.hpp"
#include "qarn_core/export/documents.hpp"
#include "qarn_import/dispatch.hpp"

namespace qarn_core::export_ {
namespace {

using qarn_import::ActionItem;
using qarn_import::Named;

enum class Said { Transcribed, NotYet, Nothing };

ExportMeeting meeting_with_notes(Said said) {
  ExportMeeting m;
  m.title = "Budget review";
  m.when = "2026-12-29 09:00";
  m.date = "2026-12-29";
  m.duration_ms = 20'000;  // written "0 min"
  m.summary = "We agreed on Lisbon.\n\nThe budget grows 20%.";
  m.tasks = {{"Send the budget", "Mara Lind", std::nullopt, false},
             {"Check room (B2) twice", "Noa Cohen", "2026-12-30 10:00", false},
             {"Book the venue", std::nullopt, "2026-12-31", true}};
  if (said == Said::Transcribed)
    m.turns = {{"Mara Lind", "Hello all.", 1'000, 3'000}, {"Jonas Berg", "Hi.", 4'000, 5'000}};
  m.not_transcribed = said == Said::NotYet;
  return m;
}

struct Written {
  const char* file;
  std::string bytes;
};

std::vector<Written> every_document(const ExportMeeting& m) {
  return {{"2026-12-29 Budget review.md", to_markdown(m)},
          {"2026-12-29 Budget review.txt", to_text(m)},
          {"2026-12-29 Budget review.docx", to_docx(m)}};
}

TEST(ExportReadBack, EachDocumentGivesBackItsSummaryAndTasksWithTheirOwners) {
  const std::vector<ActionItem> tasks = {{"Send the budget", Named{"Mara Lind"}, false},
                                         {"Check room (B2) twice, due 2026-12-30 10:00", Named{"Noa Cohen"}, false},
                                         {"Book the venue, due 2026-12-31", std::nullopt, true}};
  for (Said said : {Said::Transcribed, Said::NotYet, Said::Nothing}) {
    const bool transcribed = said == Said::Transcribed;
    for (const auto& [file, bytes] : every_document(meeting_with_notes(said))) {
      const auto read = qarn_import::dispatch::parse_file(file, bytes);
      ASSERT_TRUE(read) << file;
      const auto* note = std::get_if<qarn_import::Note>(&*read);
      ASSERT_TRUE(note) << file << ", case " << static_cast<int>(said) << "\n" << bytes;
      EXPECT_EQ(note->title, "Budget review") << file;
      EXPECT_EQ(note->body, "We agreed on Lisbon.\n\nThe budget grows 20%.") << file;
      EXPECT_EQ(note->action_items, tasks) << file;
      ASSERT_EQ(note->transcript.has_value(), transcribed) << file;
      if (!transcribed) continue;
      ASSERT_EQ(note->transcript->turns.size(), 2u) << file;
      EXPECT_EQ(note->transcript->turns[1].speaker, "Jonas Berg") << file;
      EXPECT_EQ(note->transcript->turns[1].start_ms, 4'000) << file;
    }
  }
}

TEST(ExportReadBack, WordsThatReadAsMarkupComeBackAsSaid) {
  const char* said[] = {"**not bold**, _under_ and `code`",
                        "Save it to C:\\Users\\mara\\notes \\* \\\\",
                        "~~kept~~ | [x](y) <b> & ![i](z) www.example.com",
                        "# not a heading",
                        "1. not a list",
                        "- nor a bullet"};
  ExportMeeting m = meeting_with_notes(Said::Transcribed);
  m.turns.clear();
  m.tasks.clear();
  for (const char* text : said) {
    m.turns.push_back({"Mara Lind", text, 1'000 * static_cast<std::int64_t>(m.turns.size()), 0});
    m.tasks.push_back({text, "Jonas Berg", std::nullopt, false});
  }
  const std::string markdown = to_markdown(m);
  const auto read = qarn_import::dispatch::parse_file("2026-12-29 Budget review.md", markdown);
  ASSERT_TRUE(read);
  const auto* note = std::get_if<qarn_import::Note>(&*read);
  ASSERT_TRUE(note && note->transcript) << markdown;
  ASSERT_EQ(note->transcript->turns.size(), std::size(said)) << markdown;
  ASSERT_EQ(note->action_items.size(), std::size(said)) << markdown;
  for (std::size_t i = 0; i < std::size(said); ++i) {
    EXPECT_EQ(note->transcript->turns[i].text, said[i]) << markdown;
    EXPECT_EQ(note->action_items[i].text, said[i]) << markdown;
    EXPECT_EQ(note->action_items[i].owner, std::optional<qarn_import::Owner>(Named{"Jonas Berg"})) << said[i];
  }
}

TEST(ExportReadBack, CaptionsGiveBackTextThatLooksLikeATag) {
  ExportMeeting m;
  m.turns = {{"Mara Lind", "Meet at <12:30> or <3:2>, with <Jonas>", 1'000, 3'000},
             {"Mara Lind", "Then <00:01.000 > and & more", 4'000, 5'000}};
  for (const auto& [file, text] : {std::pair{"a.srt", to_srt(m)}, std::pair{"a.vtt", to_vtt(m)}}) {
    const auto read = qarn_import::dispatch::parse_file(file, text);
    ASSERT_TRUE(read) << file;
    const auto* transcript = std::get_if<qarn_import::Transcript>(&*read);
    ASSERT_TRUE(transcript && transcript->turns.size() == 2) << file << "\n" << text;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(transcript->turns[i].speaker, "Mara Lind") << file;
      EXPECT_EQ(transcript->turns[i].text, m.turns[i].text) << file;
    }
  }
}

// The labels meeting services give speakers (a name in directory order, a
// role in brackets, a room, an address, marks that Markdown reads), each
// speaker having spoken once and a label that looks like no name speaking
// first: every format gives back every turn with its speaker and start.
ExportMeeting labelled_meeting() {
  ExportMeeting m;
  m.title = "Vendor call";
  m.when = "2026-12-29 14:00";
  m.duration_ms = 2 * 3'600'000;
  m.turns = {{"Room 4B", "Can everyone hear us?", 0, 2'000},
             {"Lind, Mara", "Yes: loud and clear.", 3'000, 5'000},
             {"Jonas Berg", "Let us start with the budget.", 6'000, 9'000},
             {"Noa Cohen (Guest)", "Thanks for having me.", 7'000, 11'000},
             {"mara.lind@example.com", "I joined from the web.", 65'000, 66'000},
             {"DJ **Mara** *", "The last point (0:09) stands.", 3'725'000, 3'727'000},
             {"佐藤 花子", "了解です。", 3'730'000, 3'731'000}};
  return m;
}

TEST(ExportLabelsRoundTrip, EveryFormatGivesBackEveryTurnWithItsSpeakerAndStart) {
  const ExportMeeting m = labelled_meeting();
  const Written files[] = {{"2026-12-29 Vendor call.md", to_markdown(m)},
                           {"2026-12-29 Vendor call.txt", to_text(m)},
                           {"2026-12-29 Vendor call.srt", to_srt(m)},
                           {"2026-12-29 Vendor call.vtt", to_vtt(m)},
                           {"2026-12-29 Vendor call.docx", to_docx(m)}};
  for (const auto& [file, bytes] : files) {
    const auto read = qarn_import::dispatch::parse_file(file, bytes);
    const auto* transcript = read ? std::get_if<qarn_import::Transcript>(&*read) : nullptr;
    if (!transcript) {
      ADD_FAILURE() << file << " reads as no transcript";
      continue;
    }
    if (transcript->turns.size() != m.turns.size()) {
      ADD_FAILURE() << file << " reads as " << transcript->turns.size() << " turns:\n" << bytes;
      continue;
    }
    for (std::size_t i = 0; i < m.turns.size(); ++i) {
      const auto& turn = transcript->turns[i];
      EXPECT_EQ(turn.speaker, m.turns[i].speaker) << file << ", turn " << i;
      EXPECT_EQ(turn.start_ms, m.turns[i].start_ms) << file << ", turn " << i;
      EXPECT_EQ(turn.text, m.turns[i].text) << file << ", turn " << i;
    }
  }
}

}  // namespace
}  // namespace qarn_core::export_
