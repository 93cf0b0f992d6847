#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "qarn_import/text.hpp"

namespace qarn_import::text {
namespace {

using K = Line::Kind;

TEST(ImportTextLines, BlankHeadingQuoteAsideAndText) {
  struct Case {
    const char* line;
    K kind;
    const char* text;
  };
  const Case cases[] = {
      {"   ", K::Blank, ""},
      {"---", K::Heading, "---"},
      {"* * *", K::Heading, "* * *"},
      {"___", K::Heading, "___"},
      {"=====", K::Heading, "====="},
      {"--", K::Text, "--"},
      {"=== Part 2 ===", K::Heading, "=== Part 2 ==="},
      {"## Agenda", K::Heading, "## Agenda"},
      {"####### x", K::Text, "####### x"},
      {"#hashtag", K::Text, "#hashtag"},
      {"> quoted", K::Quote, "quoted"},
      {"[Music]", K::Aside, "[Music]"},
      {"**[Applause]**", K::Aside, "**[Applause]**"},
      {"[crosstalk]", K::Aside, "[crosstalk]"},
      {"[[Mara Lind]]: hi", K::Text, "[[Mara Lind]]: hi"},
      {"**Mara Lind** Hello", K::Text, "**Mara Lind** Hello"},
      {"00:01:02 Hello everyone", K::Text, "00:01:02 Hello everyone"},
      {"Note: remember this", K::Text, "Note: remember this"},
      {"Time: 10:30", K::Text, "Time: 10:30"},
      {"Mara Lind:Hello", K::Text, "Mara Lind:Hello"},
      {"**Agenda:** budget", K::Text, "**Agenda:** budget"},
  };
  for (const auto& c : cases) {
    Line l = classify(c.line);
    EXPECT_EQ(l.kind, c.kind) << c.line;
    EXPECT_EQ(l.text, c.text) << c.line;
  }
}

Cand cand(std::optional<std::int64_t> start, std::optional<std::int64_t> end, std::string text,
          std::optional<std::string> speaker, std::optional<std::string> plain, bool bold, bool header_only,
          std::string whole) {
  return Cand{start, end, std::move(text), std::move(speaker), std::move(plain), bold, header_only, std::move(whole)};
}

TEST(ImportTextLines, TurnStartsInEveryLayout) {
  const std::pair<const char*, Cand> cases[] = {
      {"**Mara Lind:** Hello",
       cand({}, {}, "Hello", "Mara Lind", "Mara Lind: Hello", true, false, "**Mara Lind:** Hello")},
      {"**Mara Lind**: Hello",
       cand({}, {}, "Hello", "Mara Lind", "Mara Lind: Hello", true, false, "**Mara Lind**: Hello")},
      {"**Mara Lind:**", cand({}, {}, "", "Mara Lind", {}, true, false, "**Mara Lind:**")},
      {"**Mara** [00:01:05]: hi", cand(65'000, {}, "hi", "Mara", "Mara: hi", true, false, "**Mara** [00:01:05]: hi")},
      {"**[00:01]** hi", cand(1'000, {}, "hi", {}, {}, false, false, "**[00:01]** hi")},
      {"**[00:01] Agenda:** x", cand(1'000, {}, "Agenda: x", {}, {}, false, false, "**[00:01] Agenda:** x")},
      {"[00:01:02]", cand(62'000, {}, "", {}, {}, false, true, "[00:01:02]")},
      {"[00:01:02] Mara Lind: Hello",
       cand(62'000, {}, "Hello", "Mara Lind", "Mara Lind: Hello", false, false, "[00:01:02] Mara Lind: Hello")},
      {"[00:01:02 - 00:01:09] Hello", cand(62'000, 69'000, "Hello", {}, {}, false, false, "[00:01:02 - 00:01:09] Hello")},
      {"(1:02 to 1:09) Hello", cand(62'000, 69'000, "Hello", {}, {}, false, false, "(1:02 to 1:09) Hello")},
      {"[00:01] **Mara:** hi", cand(1'000, {}, "hi", "Mara", "**Mara:** hi", true, false, "[00:01] **Mara:** hi")},
      {"[00:01] ??: hi", cand(1'000, {}, "hi", {}, {}, false, false, "[00:01] ??: hi")},
      {"00:01:02 Mara Lind: Hello",
       cand(62'000, {}, "Hello", "Mara Lind", "Mara Lind: Hello", false, false, "00:01:02 Mara Lind: Hello")},
      {"0:03 Mara Lind", cand(3'000, {}, "", "Mara Lind", {}, false, true, "0:03 Mara Lind")},
      {"Mara Lind  0:03", cand(3'000, {}, "", "Mara Lind", {}, false, true, "Mara Lind  0:03")},
      {"Speaker 1 | 00:03", cand(3'000, {}, "", "Speaker 1", {}, false, true, "Speaker 1 | 00:03")},
      {"Speaker 2 - 01:15", cand(75'000, {}, "", "Speaker 2", {}, false, true, "Speaker 2 - 01:15")},
      {"Mara Lind (00:01:02): hi", cand(62'000, {}, "hi", "Mara Lind", {}, false, false, "Mara Lind (00:01:02): hi")},
      {"Speaker 1 [00:10 - 00:12]: hi",
       cand(10'000, 12'000, "hi", "Speaker 1", {}, false, false, "Speaker 1 [00:10 - 00:12]: hi")},
      {"Mara Lind: Hello", cand({}, {}, "Hello", "Mara Lind", {}, false, false, "Mara Lind: Hello")},
      {"Jonas [[Berg]]: Hello", cand({}, {}, "Hello", "Jonas Berg", {}, false, false, "Jonas [[Berg]]: Hello")},
  };
  for (const auto& [line, want] : cases) {
    Line l = classify(line);
    ASSERT_EQ(l.kind, K::TurnStart) << line;
    EXPECT_EQ(l.cand, want) << line;
  }
}

// «Label (m:ss): text», as the program's own exports write every turn: the
// stamp makes the label a speaker whatever it looks like, a heading word
// aside, and the first stamp on the line ends it, or in Markdown the one
// after the bold. Other stamps keep the rules of other tools' layouts.
TEST(ImportTextLines, TheProgramsOwnStampMakesAnyLabelASpeaker) {
  struct Case {
    const char* line;
    const char* speaker;
    std::int64_t start_ms;
    const char* text;
    bool bold;
  };
  const Case cases[] = {
      {"Room 4B (0:07): hi", "Room 4B", 7'000, "hi", false},
      {"Lind, Mara (0:03): Yes: loud and clear.", "Lind, Mara", 3'000, "Yes: loud and clear.", false},
      {"Noa Cohen (Guest) (1:02:05): Thanks", "Noa Cohen (Guest)", 3'725'000, "Thanks", false},
      {"mara.lind@example.com (59:59): x", "mara.lind@example.com", 3'599'000, "x", false},
      {"[Bot] Notes (0:05): hi", "[Bot] Notes", 5'000, "hi", false},
      {"Bo (0:01): said (0:02): this", "Bo", 1'000, "said (0:02): this", false},
      {"**Room 4B** (0:07):", "Room 4B", 7'000, "", true},
      {"**Bo** (0:01): said (0:02): this", "Bo", 1'000, "said (0:02): this", true},
      {"**DJ \\*\\*Mara\\*\\* \\*** (10:00): hi", "DJ \\*\\*Mara\\*\\* \\*", 600'000, "hi", true},
  };
  for (const auto& c : cases) {
    Line l = classify(c.line);
    ASSERT_EQ(l.kind, K::TurnStart) << c.line;
    EXPECT_EQ(l.cand.speaker, c.speaker) << c.line;
    EXPECT_EQ(l.cand.start_ms, c.start_ms) << c.line;
    EXPECT_EQ(l.cand.text, c.text) << c.line;
    EXPECT_EQ(l.cand.bold, c.bold) << c.line;
    EXPECT_TRUE(l.cand.stamped) << c.line;
  }
  for (const char* other : {"Note (00:07): x", "Note (0:7): x", "Note (60:00): x", "Note (0:00:07): x",
                            "Note (0:07):x", "Note (0:07:5): x", "(0:07): x", "Budget (10:00): review",
                            "**Summary** (0:07): x"})
    EXPECT_FALSE(classify(other).cand.stamped) << other;
}

TEST(ImportTextLines, RememberedLabelsAreJudgedAsAtFirst) {
  // More labels than are remembered, speakers and not, each met in several
  // rounds: the answer never depends on what was met before.
  using P = std::optional<std::pair<std::string, std::string>>;
  const std::pair<const char*, P> cases[] = {
      {"Mara Lind: a", P{{"Mara Lind", "a"}}},  {"Note: b", P{}},
      {"Speaker 2: c", P{{"Speaker 2", "c"}}},  {"A: d", P{}},
      {"**Jonas**: e", P{}},                    {"[[Lena Ahl]]: f", P{{"Lena Ahl", "f"}}},
      {"Bo Li: g", P{{"Bo Li", "g"}}},          {"Time: h", P{}},
      {"SPEAKER_01: i", P{{"SPEAKER_01", "i"}}}, {"Ana Ruiz: j", P{{"Ana Ruiz", "j"}}},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& [line, want] : cases) EXPECT_EQ(name_prefix(line), want) << line << " in round " << round;
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) EXPECT_EQ(name_prefix(it->first), it->second);
  }
}

TEST(ImportTextLines, NamePrefixNeedsASpeakerAndASpaceAfterTheColon) {
  using P = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(name_prefix("Speaker 2: yes"), (P{{"Speaker 2", "yes"}}));
  EXPECT_EQ(name_prefix("Mara:"), (P{{"Mara", ""}}));
  EXPECT_EQ(name_prefix("10:30 meet"), P{});
  EXPECT_EQ(name_prefix("a:b"), P{});
  EXPECT_EQ(name_prefix("Mara <x>: hi"), P{});
  EXPECT_EQ(name_prefix("Abcdefghij Abcdefghij Abcdefghij Abcdefghij Abcdefghij: hi"), P{});
  EXPECT_EQ(bracket_time("[00:05 --> 00:07] x"), (BracketTime{5'000, 7'000, " x"}));
  EXPECT_EQ(bracket_time("(00:05\u201300:07)"), (BracketTime{5'000, 7'000, ""}));
  EXPECT_EQ(bracket_time("[soon]"), std::nullopt);
  EXPECT_EQ(bracket_time("[00:05"), std::nullopt);
}

}  // namespace
}  // namespace qarn_import::text
