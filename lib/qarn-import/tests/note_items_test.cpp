#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "qarn_import/note.hpp"

namespace qarn_import::note {
namespace {

using Strings = std::vector<std::string>;
using Items = std::vector<ActionItem>;

Note read_note(std::string_view text) { return std::get<Note>(parse_note("2024-03-05 sync.md", text)); }

ActionItem item(std::string text, std::optional<Owner> owner, bool done = false) {
  return ActionItem{std::move(text), std::move(owner), done};
}
Owner named(std::string names) { return Named{std::move(names)}; }

TEST(ImportNoteItems, AttendeesFromFrontMatterHeaderAndSections) {
  EXPECT_EQ(read_note("---\nattendees: [Mara Lind, ops-team]\npeople:\n  - MARA LIND\n---\n# Sync\n").attendees,
            (Strings{"Mara Lind", "ops-team"}));
  EXPECT_EQ(read_note("# Sync\nAttendees: Mara Lind, ops-team\n").attendees, (Strings{"Mara Lind"}));
  EXPECT_EQ(read_note("**Attendees:** Mara Lind, Jonas Berg (absent), Lena Ruiz (not on the call), Tom Hall (apologies)\n")
                .attendees,
            (Strings{"Mara Lind", "Tom Hall"}));
  EXPECT_EQ(read_note("## Participants\n- [[Mara Lind]] (host)\nLena Ruiz\n").attendees, (Strings{"Mara Lind"}));
  EXPECT_EQ(read_note("## Notes\nAttendees: Mara Lind\n").attendees, Strings{});
  // Japanese and Chinese header lines: a full-width colon, ideographic or full-width commas.
  EXPECT_EQ(read_note("# 定例\n参加者：佐藤 花子、田中 太郎\n").attendees, (Strings{"佐藤 花子", "田中 太郎"}));
  EXPECT_EQ(read_note("# 周会\n参会人员： 王小明，李华\n").attendees, (Strings{"王小明", "李华"}));
  EXPECT_EQ(read_note("# Sync\nAttendees\uFF1AMara Lind, Jonas Berg\n").attendees, (Strings{"Mara Lind", "Jonas Berg"}));
}

TEST(ImportNoteItems, SpeakersLinesOfRecorderApps) {
  EXPECT_EQ(speakers_field("**Speakers:** Speaker 1 \u2192 Mara Lind \u00B7 Speaker 2 \u2192 Jonas Berg (PM) "
                           "**Date:** 2024-03-05"),
            (Strings{"Mara Lind", "Jonas Berg"}));
  EXPECT_EQ(speakers_field("**Speakers:** Speaker 1, Speaker 2"), Strings{});
  EXPECT_EQ(speakers_field("**Speaker:** Mara Lind; Jonas"), (Strings{"Mara Lind"}));
  EXPECT_EQ(speakers_field("**Speakers:** [[mara]] \u00B7 S2 -> Lena Ruiz"), (Strings{"mara", "Lena Ruiz"}));
}

TEST(ImportNoteItems, PossessiveSectionsBelongToTheWriterOrToTheirPerson) {
  EXPECT_EQ(possessive("mara lind's action items", "## Mara Lind\u2019s Action Items"), "Mara Lind");
  EXPECT_EQ(possessive("my actions", "## My actions"), std::nullopt);
  EXPECT_EQ(possessive("others' tasks", "## Others' tasks"), std::nullopt);
  EXPECT_EQ(action_headings("## 3. Decisions & Next Steps (open)"), (Strings{"Decisions & Next Steps", "Decisions"}));

  EXPECT_EQ(read_note("## Mara's tasks\n- Book room\n").action_items, (Items{item("Book room", Me{})}));
  EXPECT_EQ(read_note("## Mara's tasks\n- Book room\n## Jonas's tasks\n- [x] Send deck\n").action_items,
            (Items{item("Book room", named("Mara")), item("Send deck", named("Jonas"), true)}));
  EXPECT_EQ(read_note("## My tasks\n- Book room\n## Action items\n- Jonas Berg: send deck\n").action_items,
            (Items{item("Book room", Me{})}));
}

TEST(ImportNoteItems, OthersCommitmentsNameTheirOwnerPerLine) {
  const char* note =
      "## Others' commitments\n"
      "- **Jonas Berg:** send the deck\n"
      "- Unassigned: fix the build\n"
      "- Team: demo\n"
      "- Note: budget is open\n"
      "- Jonas Berg:\n"
      "**Lena Ruiz**\n"
      "- book the venue\n";
  EXPECT_EQ(read_note(note).action_items,
            (Items{item("send the deck", named("Jonas Berg")), item("fix the build", {}), item("demo", {}),
                   item("Note: budget is open", {}), item("book the venue", named("Lena Ruiz"))}));
  EXPECT_EQ(read_note("## Next steps\n- 10:30: call the client\n").action_items, (Items{item("10:30: call the client", {})}));
}

TEST(ImportNoteItems, TablesGiveOwnersDueTextsAndDoneMarks) {
  const char* note =
      "## Action items\n"
      "| Action | Owner | Due | Status |\n"
      "|---|:---|---|---|\n"
      "| Send deck | Mara Lind / Jonas Berg | Friday | Done |\n"
      "| Book room | Everyone | TBD | open |\n"
      "| | Mara Lind | n/a | |\n"
      "| Fix build | [[Lena Ruiz]] | n/a | \u2705 |\n";
  EXPECT_EQ(read_note(note).action_items,
            (Items{item("Send deck (due Friday)", named("Mara Lind, Jonas Berg"), true), item("Book room", {}),
                   item("Fix build", named("Lena Ruiz"), true)}));
  EXPECT_EQ(read_note("## Tasks\n| Thing | Who |\n| - | - |\n| Call Mara | Jonas Berg |\n").action_items,
            (Items{item("Call Mara", named("Jonas Berg"))}));
}

TEST(ImportNoteItems, WhichHeadingsAreActionLists) {
  EXPECT_EQ(read_note("## Action items & decisions\n- Ship it\n").action_items, (Items{item("Ship it", {})}));
  EXPECT_EQ(read_note("## Next steps and decisions\n- Ship it\n").action_items, (Items{item("Ship it", {})}));
  EXPECT_EQ(read_note("## Decisions and next steps\n- Ship it\n").action_items, Items{});
  // A recorder's summary repeats the writer's own list: only the first is read.
  EXPECT_EQ(read_note("## My tasks\n- Mine\n## Plaud summary\nx\n## My tasks\n- Copy\n").action_items,
            (Items{item("Mine", Me{})}));
  EXPECT_EQ(read_note("## Plaud summary\nx\n## My tasks\n- After\n").action_items, (Items{item("After", Me{})}));
}

}  // namespace
}  // namespace qarn_import::note
