#include <gtest/gtest.h>

#include "qarn_import/note_sections.hpp"

namespace qarn_import::note {
namespace {

using Strings = std::vector<std::string>;
using Entries = std::vector<Entry>;
using Lines = std::vector<std::string_view>;

TEST(ImportNoteSections, HeadingsLevelsAndKeys) {
  EXPECT_EQ(heading_level("#Title"), std::nullopt);
  EXPECT_EQ(heading_level("#######  x"), std::nullopt);
  EXPECT_EQ(heading_level("   ## Agenda"), 2u);
  EXPECT_EQ(heading_level("##"), std::nullopt);
  EXPECT_EQ(heading_level("##\tNotes"), 2u);
  EXPECT_EQ(heading_key("## 2. Action Items:"), "2 action items");
  EXPECT_EQ(heading_key("### Mara\u2019s To-Dos (open)"), "mara's to-dos open");
  EXPECT_EQ(heading_key("## \u00DCBERSICHT [[Plan|Pläne]]"), "übersicht pläne");
  Lines lines = {"# Sync", "intro", "## A", "a", "### B", "b", "## C"};
  EXPECT_EQ(sections(lines), (std::vector<Section>{{"sync", 1, 0, 2}, {"a", 2, 2, 4}, {"b", 3, 4, 6}, {"c", 2, 6, 7}}));
}

TEST(ImportNoteSections, PlainTextListsAndGroups) {
  EXPECT_EQ(plain_line("**Owner:** `[[Mara Lind|Mara]]` __now__"), "Owner: Mara now");
  EXPECT_EQ(plain_line("snake_case"), "snake_case");
  EXPECT_EQ(without_parens("Mara (PM) Lind"), "Mara  Lind");
  EXPECT_EQ(without_parens("Mara) Lind"), "Mara Lind");
  EXPECT_EQ(split_list("Mara, Jonas and Lena (PM, Berlin)"), (Strings{"Mara", "Jonas", "Lena (PM, Berlin)"}));
  EXPECT_EQ(split_list("Tom \u00B7 Ana; Bo"), (Strings{"Tom", "Ana", "Bo"}));
  EXPECT_EQ(split_list("Ana And Bo"), (Strings{"Ana And Bo"}));
  EXPECT_EQ(split_list("[Mara, Jonas], Lena"), (Strings{"[Mara, Jonas]", "Lena"}));
  EXPECT_EQ(split_list("Mara and"), (Strings{"Mara and"}));
  for (const char* yes : {"The Group", "everyone", "TBD", "whole team"}) EXPECT_TRUE(is_group(yes)) << yes;
  for (const char* no : {"Team A", "the"}) EXPECT_FALSE(is_group(no)) << no;
}

TEST(ImportNoteSections, OwnerNamesAndOwnerLines) {
  EXPECT_EQ(owner_names("**Mara** and **Jonas (PM)**"), (Strings{"Mara", "Jonas"}));
  EXPECT_EQ(owner_names("Mara Lind"), (Strings{"Mara Lind"}));
  EXPECT_EQ(owner_names("next week"), std::nullopt);
  EXPECT_EQ(owner_names("see [[Mara Lind]] and [[Jonas|J]]"), (Strings{"Mara Lind", "J"}));
  EXPECT_EQ(head_owner("**Mara Lind:**"), "Mara Lind");
  EXPECT_EQ(head_owner("[[Mara Lind]] and [[Jonas Berg]]:"), "Mara Lind, Jonas Berg");
  EXPECT_EQ(head_owner("**Team:**"), std::nullopt);
  EXPECT_EQ(head_owner("**Everyone:**"), std::nullopt);
  EXPECT_EQ(head_owner("@jonas"), std::nullopt);
  EXPECT_EQ(head_owner("@Jonas"), "Jonas");
  EXPECT_EQ(head_owner("Mara Lind"), std::nullopt);
}

TEST(ImportNoteSections, ListItemsWithBoxesWrapsAndOwners) {
  struct Case {
    Lines lines;
    bool bold_owner_lines;
    Entries want;
  };
  const Case cases[] = {
      {{"- [x] Send deck", "- [ ] Book room", "1) Call Jonas", "12. Call Lena", "1234. Call", "1.Call"},
       false,
       {{"Send deck", {}, true}, {"Book room", {}, false}, {"Call Jonas", {}, false}, {"Call Lena", {}, false}}},
      // Word's check boxes, as pandoc writes a task list.
      {{"- \u2612 Send deck", "- \u2610 Book room", "* \u2611Call Jonas"},
       false,
       {{"Send deck", {}, true}, {"Book room", {}, false}, {"Call Jonas", {}, true}}},
      {{"- Send the deck", "  to Mara"}, false, {{"Send the deck to Mara", {}, false}}},
      {{"- Send the deck", " to Mara"}, false, {{"Send the deck", {}, false}}},
      {{"- Send the deck", "", "to Mara"}, false, {{"Send the deck", {}, false}}},
      {{"**Mara Lind:**", "- Book room", "", "- Send deck"},
       false,
       {{"Book room", "Mara Lind", false}, {"Send deck", "Mara Lind", false}}},
      {{"**Mara Lind:**", "- Book room", "A paragraph.", "- Send deck"},
       false,
       {{"Book room", "Mara Lind", false}, {"Send deck", {}, false}}},
      {{"[[Mara Lind]]", "- Book room"}, false, {{"Book room", "Mara Lind", false}}},
      {{"**Mara Lind**", "- Book room"}, false, {{"Book room", {}, false}}},
      {{"**Mara Lind**", "- Book room"}, true, {{"Book room", "Mara Lind", false}}},
      {{"- Mara Lind:", "  - Book room", "  - [x] Send deck"},
       false,
       {{"Book room", "Mara Lind", false}, {"Send deck", "Mara Lind", true}}},
      {{"- Prepare the budget review.", "  - numbers", "  - slides"},
       false,
       {{"Prepare the budget review. numbers slides", {}, false}}},
      {{"- Launch", "  - fix the date"}, false, {{"Launch fix the date", {}, false}}},
      {{"[[Lena Ruiz]]", "- Launch", "  - fix the date", "  - tell Mara"},
       false,
       {{"fix the date", "Lena Ruiz", false}, {"tell Mara", "Lena Ruiz", false}}},
      {{"- Launch", "  - child", "    - detail", "  - other"},
       false,
       {{"child detail", {}, false}, {"other", {}, false}}},
      {{"- [ ] Boxed parent", "  - part one", "  - part two"},
       false,
       {{"Boxed parent part one part two", {}, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(list_entries(c.lines, c.bold_owner_lines), c.want) << c.lines.front();
}

}  // namespace
}  // namespace qarn_import::note
