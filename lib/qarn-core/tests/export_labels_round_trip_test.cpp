// One meeting whose speakers carry the labels meeting services give them
// (a name in directory order, a role in brackets, a room, an address, marks
// that Markdown reads) written in every export format and read back by the
// import readers: every turn comes back with its speaker and start, each
// speaker having spoken once, a label that looks like no name speaking first.
#include <gtest/gtest.h>

#include <variant>

#include "qarn_core/export/captions.hpp"
#include "qarn_core/export/docx.hpp"
#include "qarn_core/export/documents.hpp"
#include "qarn_import/dispatch.hpp"

namespace qarn_core::export_ {
namespace {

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

struct Written {
  const char* file;
  std::string bytes;
};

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
