#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_agent/brain/folder/names.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_agent::brain::folder {
namespace brain_folder_grammar_test {

TEST(NotesFolderGrammar, QuotesOnOneLineAndDefusesMarkers) {
  EXPECT_EQ(quote("a\n\tb \"c\" \\ \x01"), R"("a\n\tb \"c\" \\ \u0001")");
  EXPECT_EQ(quote("\xff"), "\"\"");
  // No tag and no link for a renderer that shows front matter as a
  // paragraph; the same text when read back.
  const std::string hostile = "<script>alert(9)</script> & [x](javascript:alert(1)) [[People/A|B]] (c)";
  EXPECT_EQ(quote(hostile),
            R"q("\u003cscript\u003ealert(9)\u003c/script\u003e \u0026 [x]\u0028javascript:alert(1)) [[People/A|B]] (c)")q");
  EXPECT_EQ(frontmatter_value(fmt::format("---\ntitle: {}\n---\n", quote(hostile)), "title"), hostile);
  EXPECT_EQ(defuse("x <!-- orvek:begin --> y <!-- orvek:end -->"), "x <!-- orvek begin --> y <!-- orvek end -->");
}

TEST(NotesFolderGrammar, FrontMatterBuilderLines) {
  const auto text = Fm("01ABC")
                        .str("title", "Two\nlines")
                        .opt("blank", std::string("   "))
                        .opt("none", std::nullopt)
                        .opt("org", std::string("  Acme \n  Labs "))
                        .list("people", {})
                        .list("topics", {"a", "b\"c"})
                        .text();
  EXPECT_EQ(text,
            "---\norvek_id: \"01ABC\"\ntitle: \"Two\\nlines\"\norg: \"Acme Labs\"\npeople: []\ntopics:\n  - \"a\"\n"
            "  - \"b\\\"c\"\n");
}

TEST(NotesFolderGrammar, WikilinksInBothFolderModes) {
  Links own;
  own.people["p1"] = {"People/Robin Vale.md", "Robin Vale"};
  own.meetings["m1"] = {"Meetings/2026/2026-03-04 Standup.md", "2026-03-04 Standup"};
  Links vault = own;
  vault.prefix = "Orvek/";
  EXPECT_EQ(own.person("p1"), "[[People/Robin Vale|Robin Vale]]");
  EXPECT_EQ(vault.person("p1"), "[[Orvek/People/Robin Vale|Robin Vale]]");
  EXPECT_EQ(own.meeting("m1"), "[[Meetings/2026/2026-03-04 Standup|2026-03-04 Standup]]");
  EXPECT_EQ(own.person("nobody"), std::nullopt);
  EXPECT_EQ(own.link("x.txt", " A|B  [old] "), "[[x.txt|A-B (old)]]");
  EXPECT_EQ(own.link("x.md", "  "), "[[x|]]");
}

TEST(NotesFolderGrammar, SpeakerLabels) {
  EXPECT_EQ(speaker_label("you", 3), "You");
  EXPECT_EQ(speaker_label("others", std::nullopt), "Others");
  EXPECT_EQ(speaker_label("unknown", 1), "Unknown");
  EXPECT_EQ(speaker_label("mic:0", 3), "Speaker 3");
  EXPECT_EQ(speaker_label("mic:0", std::nullopt), "Speaker");
}

TEST(NotesFolderGrammar, ReadsFrontMatterBlocksAndValues) {
  EXPECT_EQ(frontmatter("---\n---\nbody"), "");
  EXPECT_EQ(frontmatter("---\r\na: 1\r\n---\r\n"), "a: 1\r");
  EXPECT_EQ(frontmatter("---\na: 1\nnever closed\n"), std::nullopt);
  EXPECT_EQ(frontmatter("intro\n---\na: 1\n---\n"), std::nullopt);

  for (const auto* line : {"orvek_id: \"01ABC\"", "orvek_id: 01ABC", "orvek_id: '01ABC'", "orvek_id:   01ABC  "}) {
    EXPECT_EQ(frontmatter_value(fmt::format("---\ntypes: x\n{}\r\norvek_id: later\n---\n", line), "orvek_id"),
              "01ABC")
        << line;
  }
  EXPECT_EQ(frontmatter_value("---\ntypes: x\n---\n", "type"), std::nullopt);
  EXPECT_EQ(frontmatter_value("---\ntitle: \"a\\nb \\u00e9\"\n---\n", "title"), "a\nb é");

  EXPECT_TRUE(is_transcript_of("---\norvek_id: \"m1\"\ntype: transcript\n---\n", "m1"));
  EXPECT_FALSE(is_transcript_of("---\norvek_id: \"m1\"\ntype: meeting\n---\n", "m1"));
  EXPECT_FALSE(is_transcript_of("---\norvek_id: \"m2\"\ntype: transcript\n---\n", "m1"));
}

TEST(NotesFolderNames, SafeFileStems) {
  struct Case {
    std::string text;
    std::string stem;
  };
  const std::vector<Case> cases = {
      {"Q3: plan/review?", "Q3 plan review"},
      {"...", "Untitled meeting"},
      {" .. hidden. ", "hidden"},
      {"CON", "CON_"},
      {"con .md", "con _.md"},
      {"com1.txt", "com1_.txt"},
      {"LPT\u00b2", "LPT\u00b2_"},
      {"COM10", "COM10"},
      {"COM0", "COM0"},
      {"CONOUT$", "CONOUT$_"},
      {"Tab\there\x7f[x]#^|", "Tab here x"},
      {"Été à Zürich", "Été à Zürich"},
      {"Invoice \u202Eexe.pdf", "Invoice exe.pdf"},
      {"\u2067Board\u2069 \u200Fnotes\u061C", "Board notes"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_stem(c.text, kMeetingStemLength, kUntitledMeeting), c.stem) << c.text;

  // Cut to 76 characters, not bytes, and a space left at the cut goes.
  const std::string long_title = std::string(75, 'e') + " " + std::string(124, 'x');
  EXPECT_EQ(safe_file_stem(long_title, kMeetingStemLength, kUntitledMeeting), std::string(75, 'e'));
  std::string accents;
  for (int i = 0; i < 80; ++i) accents += "é";
  EXPECT_EQ(qarn_core::char_count(safe_file_stem(accents, kMeetingStemLength, kUntitledMeeting)), 76u);
  EXPECT_EQ(safe_file_stem("", kPersonStemLength, kUnnamedPerson), "Unnamed");
}

TEST(NotesFolderNames, ClashesTakeTheIdTail) {
  EXPECT_EQ(id_tail("01HABCDEFGHJKMNPQRSTVWXYZ9", 6), "vwxyz9");
  EXPECT_EQ(id_tail("AB", 6), "ab");

  const std::string a = "01AAAAAAAAAAAAAAAAAAAAAAAA";
  const std::string b = "01BBBBBBBBBBBBBBBBBBBBBBB1";
  const std::string c = "01CCCCCCCCCCCCCCCCCCCCCCC2";
  const std::string d = "01DDDDDDDDDDDDDDDDDDDDDDD3";
  const auto two = allocate({{a, "Standup"}, {b, "standup"}});
  EXPECT_EQ(two.at(a), (std::pair<std::string, std::string>{"Standup", "Standup (aaaaaa)"}));
  EXPECT_EQ(two.at(b), (std::pair<std::string, std::string>{"standup (bbbbb1)", "standup (bbbbbbbbbbb1)"}));

  const std::string d_title = "Standup (ccccc2)";
  const auto three = allocate({{a, "Standup"}, {c, "Standup"}, {d, d_title}});
  EXPECT_EQ(three.at(c).first, "Standup (ccccc2)");
  // D's name is new, but its lower-cased form was handed out to C already.
  EXPECT_EQ(three.at(d), (std::pair<std::string, std::string>{d_title + " (" + std::string(11, 'd') + "3)",
                                                              d_title + " (01" + std::string(23, 'd') + "3)"}));
}

}  // namespace brain_folder_grammar_test
}  // namespace qarn_agent::brain::folder
