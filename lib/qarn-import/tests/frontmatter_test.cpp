#include <gtest/gtest.h>

#include "qarn_import/frontmatter.hpp"

namespace qarn_import {
namespace {

using List = std::vector<std::string>;

TEST(ImportFrontMatter, SplitsAtTheFencesAndKeepsTheBodyAsWritten) {
  auto [fm, body] = frontmatter::split("\xEF\xBB\xBF---\ntitle: Sync\ndate: 2024-03-05\n...\n\n# Body\n");
  EXPECT_EQ(fm.entries().size(), 2u);
  EXPECT_EQ(fm.get("title"), "Sync");
  EXPECT_EQ(fm.get("date"), "2024-03-05");
  EXPECT_EQ(body, "\n# Body\n");
}

TEST(ImportFrontMatter, OnlyAnExactFirstFenceOpensAndAnUnclosedOneIsBody) {
  EXPECT_EQ(frontmatter::split("---  \r\na: 1\n---\nrest").first.get("a"), "1");
  EXPECT_EQ(frontmatter::split("--- \nk: v\n---").first.get("k"), "v");
  for (const char* text : {" ---\na: 1\n---\nrest", "----\na: 1\n---\nrest", "---\na: 1\nb: 2\nrest", "---",
                           "---\n"}) {
    auto [fm, body] = frontmatter::split(text);
    EXPECT_TRUE(fm.empty()) << text;
    EXPECT_EQ(body, text);
  }
}

TEST(ImportFrontMatter, ReadsKeysCaseBlindLaterWinsAndSkipsBadKeys) {
  auto [fm, body] = frontmatter::split(
      "---\nTitle: One\nTITLE: Two\nmeeting date: 2024-03-05\n  stray: x\n# comment\nno colon here\n"
      "\tTabbed: yes\n---\n");
  EXPECT_EQ(fm.get("title"), "Two");
  EXPECT_EQ(fm.get("tabbed"), "yes");
  EXPECT_EQ(fm.entries().size(), 2u);
}

TEST(ImportFrontMatter, ReadsListsBlocksAndContinuedScalars) {
  auto [fm, body] = frontmatter::split(
      "---\n"
      "tags: [alpha, \"beta, gamma\", , delta]\n"
      "none: []\n"
      "people:\n"
      "  - Mara Lind\n"
      "- 'Jonas Berg' # the PM\n"
      "  role: host\n"
      "folded: >\n"
      "  one\n"
      "  two\n"
      "\n"
      "  three\n"
      "literal: |\n"
      "  one\n"
      "  two\n"
      "\n"
      "  three\n"
      "empty:\n"
      "\n"
      "long: first part\n"
      "  second part\n"
      "  - not appended\n"
      "after: ok\n"
      "---\n");
  EXPECT_EQ(*fm.value("tags")->list(), (List{"alpha", "beta, gamma", "delta"}));
  EXPECT_EQ(*fm.value("none")->list(), List{});
  EXPECT_EQ(*fm.value("people")->list(), (List{"Mara Lind", "Jonas Berg"}));
  EXPECT_EQ(fm.get("people"), "Mara Lind, Jonas Berg");
  EXPECT_EQ(fm.get("folded"), "one two\nthree");
  EXPECT_EQ(fm.get("literal"), "one\ntwo\n\nthree");
  EXPECT_EQ(fm.get("empty"), std::nullopt);
  EXPECT_EQ(fm.value("empty")->items(), List{});
  EXPECT_EQ(fm.get("long"), "first part second part");
  EXPECT_EQ(fm.get("after"), "ok");
  EXPECT_EQ(fm.value("after")->items(), List{"ok"});
}

TEST(ImportFrontMatter, FoldedBlockKeepsAnEmptyParagraphBetweenTwoBlankLines) {
  auto [fm, body] = frontmatter::split("---\nk: >-\n  a\n\n\n  b\n---\n");
  EXPECT_EQ(fm.get("k"), "a\n\nb");
}

TEST(ImportFrontMatter, UnquotesAndStripsComments) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case unquote[] = {
      {"'it''s'", "it's"}, {"\"say \\\"hi\\\" \\\\ ok\"", "say \"hi\" \\ ok"}, {"'", "'"}, {"  plain  ", "plain"},
      // as the program writes a title: JSON escapes, which YAML reads alike
      {"\"Budget \\u003cb\\u003e \\u0026 [x]\\u0028y) \\u00e9\"", "Budget <b> & [x](y) \u00e9"},
      {"\"C:\\path\"", "C:\\path"},
      // a JSON string that ends before the value does is no JSON string
      {"\"Say \"hi\" now\"", "Say \"hi\" now"},
  };
  for (const auto& c : unquote) EXPECT_EQ(frontmatter::unquote(c.in), c.want) << c.in;
  const Case comments[] = {
      {"C# rocks", "C# rocks"},
      {"issue#3", "issue#3"},
      {"value # note", "value"},
      {"# all comment", ""},
      {"Mara's notes # kept", "Mara's notes # kept"},
      {"\"a # b\" # c", "\"a # b\""},
      {"tab\t# c", "tab"},
  };
  for (const auto& c : comments) EXPECT_EQ(frontmatter::strip_comment(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qarn_import
