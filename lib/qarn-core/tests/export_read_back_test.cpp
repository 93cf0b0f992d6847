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

// The note a file was read as; none for a failure or a transcript alone.
const qarn_import::Note* note_read(const qarn_import::ParseResult& read) {
  return read ? std::get_if<qarn_import::Note>(&*read) : nullptr;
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

// A task's own parentheses stay its text where it has no owner, and the
// owner is the one written after them where it has one.
TEST(ExportReadBack, ATaskWithoutAnOwnerComesBackWithoutOne) {
  ExportMeeting m = meeting_with_notes(Said::Nothing);
  m.tasks = {{"review the numbers (Q3)", std::nullopt, std::nullopt, false},
             {"call the caterer (Mara Lind)", std::nullopt, "2026-12-31", false},
             {"call the caterer (Mara Lind)", "Jonas Berg", std::nullopt, true}};
  const std::vector<ActionItem> tasks = {{"review the numbers (Q3)", std::nullopt, false},
                                         {"call the caterer (Mara Lind), due 2026-12-31", std::nullopt, false},
                                         {"call the caterer (Mara Lind)", Named{"Jonas Berg"}, true}};
  for (const auto& [file, bytes] : every_document(m)) {
    const auto read = qarn_import::dispatch::parse_file(file, bytes);
    const auto* note = note_read(read);
    ASSERT_TRUE(note) << file;
    EXPECT_EQ(note->action_items, tasks) << file << "\n" << bytes;
  }
}

// A summary may hold a line of a heading's word and a line laid out as a
// turn: the summary stays whole, and the transcript is the one after the
// tasks, or none.
TEST(ExportReadBack, ASummaryThatLooksLikeTheLayoutStaysWhole) {
  for (const char* summary : {"Before.\n\nTRANSCRIPT\n\nMara Lind (0:07): as planned\n\nAfter.",
                              "Before.\n\nTranscript\n\nMara Lind (0:07): as planned\n\nAfter.",
                              "Before.\n\nTRANSCRIPT\n\nSeen (00:07): at seven\n\nAfter."}) {
    for (const Said said : {Said::Transcribed, Said::Nothing}) {
      ExportMeeting m = meeting_with_notes(said);
      m.summary = summary;
      for (const auto& [file, bytes] : every_document(m)) {
        const auto read = qarn_import::dispatch::parse_file(file, bytes);
        const auto* note = note_read(read);
        ASSERT_TRUE(note) << file;
        EXPECT_EQ(note->body, summary) << file << "\n" << bytes;
        EXPECT_EQ(note->action_items.size(), 3u) << file;
        ASSERT_EQ(note->transcript.has_value(), said == Said::Transcribed) << file << "\n" << bytes;
        if (note->transcript) {
          EXPECT_EQ(note->transcript->turns.size(), 2u) << file << "\n" << bytes;
        }
      }
    }
  }
  // With no tasks to bound it, a stamp the writers never write is no turn.
  ExportMeeting m = meeting_with_notes(Said::Nothing);
  m.tasks.clear();
  m.summary = "Before.\n\nTRANSCRIPT\n\nSeen (00:07): at seven\n\nAfter.";
  for (const auto& [file, bytes] : every_document(m)) {
    const auto read = qarn_import::dispatch::parse_file(file, bytes);
    const auto* note = note_read(read);
    ASSERT_TRUE(note) << file;
    EXPECT_EQ(note->body, *m.summary) << file << "\n" << bytes;
  }
}

// A turn's words run over lines of their own; a line of them with a stamp
// after a sentence longer than any label is still theirs.
TEST(ExportReadBack, ALineOfATurnWithAStampAfterASentenceStaysInTheTurn) {
  ExportMeeting m = meeting_with_notes(Said::Transcribed);
  const std::string said =
      "First line.\nWe went through every number of the budget one by one, and in the end we agreed that the venue "
      "waits for now (0:05): all of it.";
  m.turns[0].text = said;
  for (const auto& [file, bytes] : every_document(m)) {
    const auto read = qarn_import::dispatch::parse_file(file, bytes);
    const auto* note = note_read(read);
    ASSERT_TRUE(note && note->transcript) << file;
    ASSERT_EQ(note->transcript->turns.size(), 2u) << file << "\n" << bytes;
    EXPECT_EQ(note->transcript->turns[0].speaker, "Mara Lind") << file;
    EXPECT_EQ(note->transcript->turns[0].text, "First line. " + said.substr(said.find('\n') + 1)) << file;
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
// role in brackets, a room, an address, marks that Markdown reads), names
// whose first word is a heading word or a reply elsewhere, names spelled out
// long, and a bot named for what it writes, each having spoken once and a
// label that looks like no name speaking first: every format gives back
// every turn with its speaker and start, with notes beside the turns or
// without.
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
             {"सारांश शर्मा", "नमस्ते।", 70'000, 71'000},
             {"今 敏", "よろしく。", 72'000, 73'000},
             {"나 영석", "네.", 74'000, 75'000},
             {"アーノルド・シュワルツェネッガー", "戻ってくる。", 76'000, 77'000},
             {"สมศักดิ์ สุวรรณเจริญวงศ์ไพบูลย์", "สวัสดีครับ", 78'000, 79'000},
             {"Page Kennedy", "Hi.", 80'000, 81'000},
             {"Summary Bot", "I keep the notes.", 82'000, 83'000},
             {"Note Taker", "Me too.", 84'000, 85'000},
             {"**Jonas**", "Bold of me.", 86'000, 87'000},
             {"DJ **Mara** *", "The last point (0:09) stands.", 3'725'000, 3'727'000},
             {"佐藤 花子", "了解です。", 3'730'000, 3'731'000}};
  return m;
}

const std::vector<qarn_import::TranscriptTurn>* turns_read(const qarn_import::ParseResult& read) {
  if (!read) return nullptr;
  if (const auto* transcript = std::get_if<qarn_import::Transcript>(&*read)) return &transcript->turns;
  const auto* note = note_read(read);
  return note && note->transcript ? &note->transcript->turns : nullptr;
}

TEST(ExportLabelsRoundTrip, EveryFormatGivesBackEveryTurnWithItsSpeakerAndStart) {
  for (const bool notes : {false, true}) {
    ExportMeeting m = labelled_meeting();
    if (notes) {
      m.summary = "We met.";
      m.tasks = {{"Send the budget", "Summary Bot", std::nullopt, false}};
    }
    const Written files[] = {{"2026-12-29 Vendor call.md", to_markdown(m)},
                             {"2026-12-29 Vendor call.txt", to_text(m)},
                             {"2026-12-29 Vendor call.srt", to_srt(m)},
                             {"2026-12-29 Vendor call.vtt", to_vtt(m)},
                             {"2026-12-29 Vendor call.docx", to_docx(m)}};
    for (const auto& [file, bytes] : files) {
      const auto read = qarn_import::dispatch::parse_file(file, bytes);
      const auto* turns = turns_read(read);
      if (!turns) {
        ADD_FAILURE() << file << " reads as no transcript, notes " << notes;
        continue;
      }
      if (turns->size() != m.turns.size()) {
        ADD_FAILURE() << file << " reads as " << turns->size() << " turns, notes " << notes << ":\n" << bytes;
        continue;
      }
      for (std::size_t i = 0; i < m.turns.size(); ++i) {
        const auto& turn = (*turns)[i];
        EXPECT_EQ(turn.speaker, m.turns[i].speaker) << file << ", turn " << i << ", notes " << notes;
        EXPECT_EQ(turn.start_ms, m.turns[i].start_ms) << file << ", turn " << i;
        EXPECT_EQ(turn.text, m.turns[i].text) << file << ", turn " << i;
      }
    }
  }
}

std::vector<Written> every_export(const ExportMeeting& m) {
  std::vector<Written> files = every_document(m);
  files.push_back({"2026-12-29 Budget review.srt", to_srt(m)});
  files.push_back({"2026-12-29 Budget review.vtt", to_vtt(m)});
  return files;
}

// However a person writes a speaker's name (in lower case, with particles,
// middle names, honorifics or a title), each said once, every export gives
// every turn back under it, the captions too.
TEST(ExportLabelsRoundTrip, EveryWayOfWritingANameComesBackOnceSaid) {
  const char* names[] = {"mara lind",       "bell hooks",   "k.d. lang",    "Jan ter Horst", "Maria dos Santos",
                         "Nguyễn thị Minh", "Tran thi Lan", "Abu al-Hasan", "Tanaka san",    "Rahul ji",
                         "Kim ssi",         "Dr. med. Mara Lind",           "Jonas Berg",    "佐藤 花子"};
  ExportMeeting m;
  m.title = "Vendor call";
  m.when = "2026-12-29 14:00";
  std::int64_t at = 0;
  for (const char* name : names) {
    m.turns.push_back({name, "Hello from me.", at, at + 2'000});
    at += 3'000;
  }
  for (const auto& [file, bytes] : every_export(m)) {
    const auto read = qarn_import::dispatch::parse_file(file, bytes);
    const auto* turns = turns_read(read);
    ASSERT_TRUE(turns && turns->size() == m.turns.size()) << file << "\n" << bytes;
    for (std::size_t i = 0; i < m.turns.size(); ++i) {
      EXPECT_EQ((*turns)[i].speaker, m.turns[i].speaker) << file;
      EXPECT_EQ((*turns)[i].text, m.turns[i].text) << file << ", " << m.turns[i].speaker;
    }
  }
}

// The exports write "Unknown speaker" for a turn no one was named for; read
// back, it is no one's turn again, beside named ones or alone.
TEST(ExportLabelsRoundTrip, ATurnOfNoOneComesBackOfNoOne) {
  for (const bool alone : {false, true}) {
    ExportMeeting m = meeting_with_notes(Said::Transcribed);
    m.turns = {{"Unknown speaker", "Who is there?", 1'000, 2'000}, {"Mara Lind", "Me.", 3'000, 4'000},
               {"Unknown speaker", "Fine.", 5'000, 6'000}};
    if (alone) m.turns.erase(m.turns.begin() + 1);
    for (const auto& [file, bytes] : every_export(m)) {
      const auto read = qarn_import::dispatch::parse_file(file, bytes);
      const auto* turns = turns_read(read);
      ASSERT_TRUE(turns && turns->size() == m.turns.size()) << file << ", alone " << alone << "\n" << bytes;
      for (std::size_t i = 0; i < m.turns.size(); ++i) {
        const auto want = m.turns[i].speaker == "Unknown speaker" ? std::nullopt
                                                                   : std::optional<std::string>(m.turns[i].speaker);
        EXPECT_EQ((*turns)[i].speaker, want) << file << ", alone " << alone;
        EXPECT_EQ((*turns)[i].text, m.turns[i].text) << file << ", alone " << alone;
      }
    }
  }
}

// In the documents and in WebVTT the layout names the speaker, so even a
// label of nothing but heading words or replies comes back as written.
TEST(ExportLabelsRoundTrip, TheDocumentsGiveBackALabelOfHeadingWords) {
  ExportMeeting m = meeting_with_notes(Said::Transcribed);
  m.turns = {{"Summary", "I sum up.", 1'000, 2'000}, {"Action items", "I list.", 3'000, 4'000},
             {"Yes", "I agree.", 5'000, 6'000}, {"Mara Lind", "Fine.", 7'000, 8'000}};
  for (const bool notes : {true, false}) {
    if (!notes) {
      m.summary.reset();
      m.tasks.clear();
    }
    std::vector<Written> files = every_document(m);
    files.push_back({"2026-12-29 Budget review.vtt", to_vtt(m)});
    for (const auto& [file, bytes] : files) {
      const auto read = qarn_import::dispatch::parse_file(file, bytes);
      const auto* turns = turns_read(read);
      ASSERT_TRUE(turns && turns->size() == m.turns.size()) << file << ", notes " << notes << "\n" << bytes;
      for (std::size_t i = 0; i < m.turns.size(); ++i)
        EXPECT_EQ((*turns)[i].speaker, m.turns[i].speaker) << file << ", notes " << notes;
    }
  }
}

}  // namespace
}  // namespace qarn_core::export_
