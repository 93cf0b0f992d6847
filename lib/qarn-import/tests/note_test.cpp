#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "qarn_import/note.hpp"

namespace qarn_import::note {
namespace {

using qarn_import::testing::day;
using qarn_import::testing::local;
using qarn_import::testing::turn;
using qarn_import::testing::utc;

Note read(std::string_view text, std::string_view name = "sync.md") {
  auto parsed = parse_note(name, text);
  EXPECT_TRUE(std::holds_alternative<Note>(parsed)) << text;
  return std::holds_alternative<Note>(parsed) ? std::get<Note>(parsed) : Note{};
}

std::string fm(std::string_view lines) { return "---\n" + std::string(lines) + "\n---\n"; }

TEST(ImportNote, OtherPageTypesAreRefused) {
  EXPECT_EQ(std::get<NotAMeeting>(parse_note("a.md", fm("type: Meeting Notes"))).reason, "meeting notes");
  EXPECT_EQ(std::get<NotAMeeting>(parse_note("a.md", fm("type: Person"))).reason, "person");
  for (const char* ok : {"type: MEETING_NOTES", "type: Call", "type: summary"})
    EXPECT_TRUE(std::holds_alternative<Note>(parse_note("a.md", fm(ok)))) << ok;
}

TEST(ImportNote, TitlesSkipDatesAndPlaceholders) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {fm("title: Untitled") + "# Budget review\n", std::nullopt},
      {"# Budget review\n", "Budget review"},
      {"# 2024-03-05 \u2013 Budget review\n", "Budget review"},
      {"# Meeting notes\n", std::nullopt},
      {"Intro line\n## Part\n# [[Q3 Plan|Q3 planning]]\n", "Q3 planning"},
      {fm("title: \"[[Roadmap]]\""), "Roadmap"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text).title, c.want) << c.text;
}

TEST(ImportNote, StartTimePrecedence) {
  EXPECT_EQ(read(fm("recorded_utc: 2024-03-05T14:30:00Z") + "2024-03-05 10:00\n").when, utc(2024, 3, 5, 14, 30));
  EXPECT_EQ(read(fm("recorded_local: 2024-03-05 09:00") + "2024-03-05 10:00\n").when,
            When{local(2024, 3, 5, 10, 0)});
  EXPECT_EQ(read(fm("recorded_local: 2024-03-05 09:00") + "# Sync\n").when, When{local(2024, 3, 5, 9, 0)});
  EXPECT_EQ(read(fm("date: 2024-03-05") + "Call at 2:30 pm\n").when, When{local(2024, 3, 5, 14, 30)});
  EXPECT_EQ(read("# Sync\nSome prose.\n", "notes/2024-03-05 Standup.md").when, When{day(2024, 3, 5)});
  EXPECT_EQ(read("# Sync\nOn 2024-03-04 we met.\n", "2024-03-05 Standup.md").when, When{day(2024, 3, 4)});
  EXPECT_EQ(read("# Sync\n").when, std::nullopt);
}

TEST(ImportNote, DurationWrittenSeveralWays) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {fm("duration_min: 45"), 2'700'000},
      {fm("duration: 1:15:00"), 4'500'000},
      {fm("duration: 90"), 5'400'000},
      {fm("duration: 2000") + "Length: 30 min\n", 1'800'000},
      {fm("duration: 2000"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text).duration_ms, c.want) << c.text;
}

TEST(ImportNote, SegmentStatusSourceAndLinks) {
  Note n = read(fm("segment: 00:10:00 \u2013 00:45:00\nstatus: SUPERSEDED\nsource: \" Plaud \"\n"
                   "transcript: \"[[2024-03-05 Sync transcript|T]]\"\nplaud_id: abc\nsupersedes: old\nsummary: Short."));
  EXPECT_EQ(n.segment, (std::pair<std::int64_t, std::int64_t>{600'000, 2'700'000}));
  EXPECT_TRUE(n.superseded);
  EXPECT_EQ(n.source, "plaud");
  EXPECT_EQ(n.summary, "Short.");
  Links want;
  want.plaud_id = "abc";
  want.transcript = "2024-03-05 Sync transcript";
  want.supersedes = "old";
  EXPECT_EQ(n.links, want);
  EXPECT_EQ(read(fm("segment: 00:45:00 - 00:10:00")).segment, std::nullopt);
  EXPECT_EQ(read(fm("segment: 00:10:00")).segment, std::nullopt);
  EXPECT_FALSE(read(fm("status: superseded by 2024-03-06")).superseded);
}

TEST(ImportNote, BodyDropsTitleAndLinkParts) {
  EXPECT_EQ(read("# Sync\nIntro\n## Links\n- [[Other]]\n### More\n- x\n## Notes\nText\n").body, "Intro\n## Notes\nText");
  EXPECT_EQ(read("# Sync\n\nSee [[Plan|the plan]].  \n\n\n\nDone.\n## Transcript\nMara Lind: Hi\n# Related\n- a\n").body,
            "See the plan.\n\nDone.");
}

TEST(ImportNote, BodyLeavesOutWhatTheImportKeepsElsewhere) {
  const Note note = read(
      "# Budget sync\n\n2026-12-20 09:00 \u00B7 1 h 3 min\n\nWe agreed to cut travel by ten percent.\n\n"
      "## Attendees\n- Mara Lind\n\n### Action items\n- [ ] Bob checks the numbers\n\n"
      "## Decisions\nDecision: hire two engineers in March.\n");
  EXPECT_EQ(note.when, When{local(2026, 12, 20, 9, 0)});
  EXPECT_EQ(note.duration_ms, 63 * 60'000);
  EXPECT_EQ(note.body, "We agreed to cut travel by ten percent.\n\n## Decisions\nDecision: hire two engineers in March.");
  // The program's own export: its meta line and its "Summary" heading go.
  EXPECT_EQ(read("# Plan\n\n2026-12-28 09:00 \u00B7 10 h 0 min \u00B7 Work\n\n## Summary\n\nWe agreed.\n\n## Tasks\n\n"
                 "- [ ] send it\n\n## Transcript\n\n**Mara Lind** (0:01): Hi\n")
                .body,
            "We agreed.");
  // A header line that gives no start stays.
  EXPECT_EQ(read("# Sync\nIntro at 10:00\n## Notes\nText\n").body, "Intro at 10:00\n## Notes\nText");
  // The length and attendees the header gave go with it; a line of another
  // key, or a length that is no length, stays.
  const Note fields = read(
      "# Sync\n\n**Length:** 1 h 3 min\nAttendees: Mara Lind, Bo Berg\nRoom: 4.02\nDuration: soon\n\nWe agreed.\n");
  EXPECT_EQ(fields.duration_ms, 63 * 60'000);
  EXPECT_EQ(fields.attendees, (std::vector<std::string>{"Mara Lind", "Bo Berg"}));
  EXPECT_EQ(fields.body, "Room: 4.02\nDuration: soon\n\nWe agreed.");
}

TEST(ImportNote, HeadingsInOtherLanguagesGiveAttendeesAndOwnedTasks) {
  struct Case {
    std::string text;
    std::vector<std::string> attendees;
    std::vector<ActionItem> items;
  };
  const Case cases[] = {
      {"## Teilnehmer\n- Mara Lind\n- Jonas Berg\n\n## Aufgaben\n- [ ] Mara Lind: Budget senden\n",
       {"Mara Lind", "Jonas Berg"},
       {{"Budget senden", Named{"Mara Lind"}, false}}},
      {"## Participantes\n- Ana Ruiz\n\n## Tareas\n- [x] Ana Ruiz: reservar la sala\n",
       {"Ana Ruiz"},
       {{"reservar la sala", Named{"Ana Ruiz"}, true}}},
      {"## Présents\n- Léa Martin\n\n## Prochaines étapes\n- Léa Martin: envoyer le budget\n",
       {"Léa Martin"},
       {{"envoyer le budget", Named{"Léa Martin"}, false}}},
      {"## 参加者\n- 佐藤 花子\n\n## アクション\n- [ ] 佐藤 花子: 予算を送る\n",
       {"佐藤 花子"},
       {{"予算を送る", Named{"佐藤 花子"}, false}}},
      {"## 参会人员\n- 王伟\n\n## 待办事项\n- [ ] 王伟: 发送预算\n", {"王伟"}, {{"发送预算", Named{"王伟"}, false}}},
  };
  for (const auto& c : cases) {
    const Note note = read("# Sync 2026-12-29\n\n" + c.text);
    EXPECT_EQ(note.attendees, c.attendees) << c.text;
    EXPECT_EQ(note.action_items, c.items) << c.text;
    EXPECT_EQ(note.body, "") << c.text;
  }
}

TEST(ImportNote, TheOwnExportsTasksNameTheirOwnersAndAListAddedByHandReadsAsEver) {
  const Note note = read(
      "# Plan\n\n2026-12-29 09:00 \u00B7 5 min\n\n## Tasks\n\n- [ ] Send it (Mara Lind), due 2026-12-30\n"
      "- [x] Jonas Berg: call\n\n## Action items\n- [ ] Jonas Berg: book the room\n");
  EXPECT_EQ(note.action_items, (std::vector<ActionItem>{{"Send it, due 2026-12-30", Named{"Mara Lind"}, false},
                                                         {"Jonas Berg: call", std::nullopt, true},
                                                         {"book the room", Named{"Jonas Berg"}, false}}));
}

TEST(ImportNote, TextAfterAListUnderItsHeadingStaysInTheBody) {
  struct Case {
    std::string text;
    std::string body;
    std::size_t items;
    std::size_t attendees;
  };
  const Case cases[] = {
      {"# Sync\n\n## Action items\n- [ ] Mara Lind: send the budget\n\nWe agreed on Lisbon. The budget grows 20%.\n",
       "We agreed on Lisbon. The budget grows 20%.", 1, 0},
      {"# Sync\n\n## Attendees\n- Mara Lind\n- Jonas Berg\n\nJonas joined late.\n\n## Notes\nText\n",
       "Jonas joined late.\n\n## Notes\nText", 0, 2},
      // An item's wrapped lines go with it; a table's rows are items too.
      {"# Sync\n\n## Action items\n- [ ] Mara Lind: send\n  the budget\n1. Jonas Berg: book it\n\nAfter.\n",
       "After.", 2, 0},
      {"# Sync\n\n## Action items\n| Task | Owner |\n|---|---|\n| Send it | Mara Lind |\n\nAfter the table.\n",
       "After the table.", 1, 0},
  };
  for (const auto& c : cases) {
    const Note note = read(c.text);
    EXPECT_EQ(note.body, c.body) << c.text;
    EXPECT_EQ(note.action_items.size(), c.items) << c.text;
    EXPECT_EQ(note.attendees.size(), c.attendees) << c.text;
  }
}

TEST(ImportNote, TheTextItTakesIsDecodedOfEscapesAndReferences) {
  const Note note = read(
      "# R&amp;D \\# sync\n\n## Action items\n"
      "- [ ] Mara Lind: fix \\#2 &lt;b&gt; tags &#233;t&#xE9; \\&amp; more\n");
  EXPECT_EQ(note.title, "R&D # sync");
  ASSERT_EQ(note.action_items.size(), 1u);
  EXPECT_EQ(note.action_items[0].text, "fix #2 <b> tags été &amp; more");
  EXPECT_EQ(note.action_items[0].owner, std::optional<Owner>(Named{"Mara Lind"}));
  // A title from the front matter is not Markdown.
  EXPECT_EQ(read(fm("title: A &amp; B") + "# x\n").title, "A &amp; B");
}

// The body is read before the note's lines are cut for its lists: both must
// still see the same lines behind the head.
TEST(ImportNote, ANoteHeadBeforeManyHeadingsReadsAsBefore) {
  std::string text = fm("title: Weekly sync\ndate: 2026-03-02 10:00") + "# Weekly sync\n## Action items\n- [ ] Send the deck\n";
  for (int i = 0; i < 3; ++i) text += "# h\n";
  const Note note = read(text);
  EXPECT_EQ(note.title, "Weekly sync");
  EXPECT_EQ(note.when, When{local(2026, 3, 2, 10, 0)});
  EXPECT_EQ(note.action_items, (std::vector<ActionItem>{{"Send the deck", std::nullopt, false}}));
  // The action items are kept as follow-ups, not in the body.
  EXPECT_EQ(note.body, "# h\n# h\n# h");
}

TEST(ImportNote, TranscriptSectionGivesATranscript) {
  Note n = read(fm("duration_min: 1") + "# Budget review\n## Transcript\nMara Lind: Hello\nJonas Berg: Hi\n## After\nx\n");
  ASSERT_TRUE(n.transcript);
  EXPECT_EQ(n.transcript->title, "Budget review");
  EXPECT_EQ(n.transcript->format, Format::Markdown);
  EXPECT_EQ(n.transcript->duration_ms, 60'000);
  EXPECT_FALSE(n.transcript->timed);
  EXPECT_EQ(n.transcript->turns,
            (std::vector<TranscriptTurn>{turn("Mara Lind", 0, 30'000, "Hello"), turn("Jonas Berg", 30'000, 60'000, "Hi")}));
  EXPECT_FALSE(read("# Transcript\nMara Lind: Hello\nJonas Berg: Hi\n").transcript);
  EXPECT_FALSE(read("# Sync\n## Transcript\n[[2024-03-05 Sync transcript]]\n").transcript);
}

TEST(ImportNote, MeetingCues) {
  struct Case {
    const char* name;
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"ideas.md", "# Ideas\nSome prose about things.\n", false},
      {"ideas.md", "# Ideas\n## Agenda\n- a\n", false},
      {"2024-03-05 ideas.md", "## Agenda\n- a\n", true},
      {"2024-03-05.md", "## Notes\ntext\n", false},
      {"2024-03-05 Budget.md", "## Notes\ntext\n", true},
      {"2024-03-05 x.md", "- **Attendees:** Mara, Jonas\n", true},
      {"2024-03-05 x.md", fm("duration: 30"), true},
      {"2024-03-05 x.md", "Recorded on my phone\n", true},
      {"2024-03-05 x.md", "Lasted 45 min\n", true},
      {"2024-03-05 x.md", "## 2. Key decisions\n", true},
      {"2024-03-05 x.md", "## Jonas's action items\n", true},
      {"2024-03-05 x.md", "Mara Lind: Hello\nJonas Berg: Hi\n", true},
      {"2024-03-05 x.md", "Just a diary entry.\n", false},
      {"x.md", fm("recorded_utc: 2024-03-05T10:00:00Z") + "## Summary\n", true},
      {"x.md", "# Sync on 2024-03-05\n## Summary\n", true},
      // The header runs to the first deeper heading; the title may come later.
      {"ideas.md", "# Ideas\n> Date: 2024-03-05\n## Agenda\n- a\n", true},
      {"ideas.md", "# Ideas\n## Agenda\nDate: 2024-03-05\n", false},
      {"x.md", "Intro\n## Summary\ntext\n# Sync 2024-03-05\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_meeting_cue(c.name, c.text), c.want) << c.name << ": " << c.text;
}

TEST(ImportNote, TheExportsOwnLayoutAndHeadingsInOtherLanguagesAreCues) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      // The program's own export of a meeting with notes and no transcript:
      // with no length, with "0 min", with a day and more.
      {"# Plan\n\n2026-12-29 09:00\n\n## Tasks\n\n- [ ] send it\n", true},
      {"# Plan\n\n2026-12-29 09:00 \u00B7 0 min \u00B7 Work\n\nWe met.\n", true},
      {"# Plan\n\n2026-12-29 09:00 \u00B7 24 h 0 min\n\nWe met.\n", true},
      {"# Plan\n\n2026-12-29\n\nWe met.\n", false},
      {"# Plan\n\nOn 2026-12-29 09:00 \u00B7 we met.\n", false},
      {"# Plan\n\n2026-12-29 09:00 and then lunch.\n", false},
      {"# Sync 2026-12-29\n\n## Teilnehmer\n- Mara Lind\n", true},
      {"# Sync 2026-12-29\n\n## Aufgaben\n- [ ] Budget senden\n", true},
      {"# Réunion 2026-12-29\n\n## Prochaines étapes\n- x\n", true},
      {"# Reunión 2026-12-29\n\n## Asistentes\n- Ana\n", true},
      {"# 定例 2026-12-29\n\n## 参加者\n- 佐藤 花子\n", true},
      {"# 定例 2026-12-29\n\n## アクション\n- 予算を送る\n", true},
      {"# 例会 2026-12-29\n\n## 参会人员\n- 王伟\n", true},
      {"# 例会 2026-12-29\n\n## 待办事项\n- 发预算\n", true},
      {"# Ideen 2026-12-29\n\n## Rezepte\n- Suppe\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_meeting_cue("notes.md", c.text), c.want) << c.text;
}

}  // namespace
}  // namespace qarn_import::note
