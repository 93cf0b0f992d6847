#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "qarn_import/subtitle.hpp"

namespace qarn_import::subtitle {
namespace {

using qarn_import::testing::day;
using qarn_import::testing::turn;
using Turns = std::vector<TranscriptTurn>;

TEST(ImportSubtitle, SrtCuesBecomeTimedTurns) {
  const char* srt =
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello there,\r\nall of you.\r\n\r\n"
      "2\r\n00:00:03,000 --> 00:00:02,000\r\nBackwards end.\r\n\r\n"
      "3\r\n00:00:05,000 --> 00:00:06,000\r\nLast.\r\n";
  Transcript t = parse_srt("2024-05-01 Standup.srt", srt);
  EXPECT_EQ(t.format, Format::Srt);
  EXPECT_EQ(t.when, When{day(2024, 5, 1)});
  EXPECT_TRUE(t.timed);
  EXPECT_EQ(t.turns, (Turns{turn({}, 1'000, 2'500, "Hello there, all of you."), turn({}, 3'000, 5'000, "Backwards end."),
                            turn({}, 5'000, 6'000, "Last.")}));
}

TEST(ImportSubtitle, SrtWithoutBlankLinesSplitsAtEveryTimingLine) {
  const char* srt =
      "1\n00:00:01,000 --> 00:00:02,000\nFirst\n2024\nstill first\n"
      "2\n00:00:03,000 --> 00:00:04,000\nSecond\n";
  EXPECT_EQ(parse_srt("a.srt", srt).turns,
            (Turns{turn({}, 1'000, 2'000, "First 2024 still first"), turn({}, 3'000, 4'000, "Second")}));
}

TEST(ImportSubtitle, VttSkipsHeaderAndBlocksAndReadsVoices) {
  const char* vtt =
      "WEBVTT - Standup\nKind: captions\n\n"
      "NOTE written by hand\nthis is not a cue\n\n"
      "STYLE\n::cue { color: red }\n\n"
      "intro\n00:00:01.000 --> 00:00:02.000 align:start\n<v Host>Welcome <i>all</i></v>\n\n"
      "00:00:03.000 --> 00:00:04.000\n<v.loud Host>Loud &amp; clear &lt; &AMP; &#233;&#xE9; &#0;</v>\n\n"
      "00:00:05.000 --> 00:00:06.000\n<v.loud>No name a < b {\\an8}here\n\n"
      "00:00:07.000 --> 00:00:08.000\n<b></b>\n";
  Transcript t = parse_vtt("call.vtt", vtt);
  EXPECT_EQ(t.format, Format::Vtt);
  EXPECT_EQ(t.when, std::nullopt);
  EXPECT_EQ(t.turns, (Turns{turn("Host", 1'000, 2'000, "Welcome all"),
                            turn("Host", 3'000, 4'000, "Loud & clear < &AMP; \u00e9\u00e9 &#0;"),
                            turn({}, 5'000, 6'000, "No name a < b here")}));
}

// Cues one second apart, each of one text.
std::string cue_file(std::initializer_list<const char*> texts) {
  std::string out;
  int n = 0;
  for (const char* text : texts) {
    out += "00:00:0" + std::to_string(n) + ",000 --> 00:00:0" + std::to_string(n) + ",900\n" + text + "\n\n";
    ++n;
  }
  return out;
}

// Where some cue opens with no label, a name is a speaker only when it
// recurs; where every cue opens with one, as the program's own captions do,
// each label is its cue's speaker, whatever it is and however often it
// speaks.
TEST(ImportSubtitle, NamePrefixesNeedTwoCuesOrALabelOnEveryCue) {
  EXPECT_EQ(parse_srt("a.srt", cue_file({"Mara: welcome", "Mara: next", "Jonas Berg: thanks", "Bye."})).turns,
            (Turns{turn("Mara", 0, 900, "welcome"), turn("Mara", 1'000, 1'900, "next"),
                   turn({}, 2'000, 2'900, "Jonas Berg: thanks"), turn({}, 3'000, 3'900, "Bye.")}));
  // "Host" is a heading word, not a name: its prefix never counts.
  EXPECT_EQ(parse_srt("a.srt", cue_file({"Host: a", "Host: b"})).turns,
            (Turns{turn({}, 0, 900, "Host: a"), turn({}, 1'000, 1'900, "Host: b")}));
  EXPECT_EQ(parse_srt("a.srt", cue_file({"Note: a", "Room 4B: b", "Lind, Mara: c: d"})).turns,
            (Turns{turn({}, 0, 900, "Note: a"), turn("Room 4B", 1'000, 1'900, "b"),
                   turn("Lind, Mara", 2'000, 2'900, "c: d")}));
  // One cue is a file's every cue only when its label is a name.
  EXPECT_EQ(parse_srt("a.srt", cue_file({"Mara: welcome"})).turns, (Turns{turn("Mara", 0, 900, "welcome")}));
  EXPECT_EQ(parse_srt("a.srt", cue_file({"Note: welcome"})).turns, (Turns{turn({}, 0, 900, "Note: welcome")}));
  EXPECT_EQ(parse_srt("a.srt", cue_file({"Speaker 1: hi", "Speaker 1:"})).turns,
            (Turns{turn("Speaker 1", 0, 900, "hi")}));
}

// A colon in every cue makes no sentence a speaker: a label stands by
// recurring or by reading as a name, or at least as no sentence.
TEST(ImportSubtitle, ASentenceBeforeAColonStaysTextWhereEveryCueHasOne) {
  const std::vector<std::optional<std::string>> none(3);
  const struct {
    std::initializer_list<const char*> cues;
    std::vector<std::optional<std::string>> speakers;
  } cases[] = {
      {{"The answer is simple: we wait for the numbers.", "Here is what we know: the budget grows.",
        "Quick question: who books the venue?"},
       none},
      {{"Mara Lind: Morning.", "Fun fact: it rains.", "Mara Lind: Next.", "Side note: tea.", "Good news: we won."},
       {"Mara Lind", {}, "Mara Lind", {}, {}}},
      {{"Summary Bot: notes ready", "Room 4B: hear us?", "Fun fact: x", "Fun fact: y"},
       {"Summary Bot", "Room 4B", "Fun fact", "Fun fact"}},
      // Numbered headings, and phrases said twice where no label names anyone.
      {{"Step 1: open the file.", "Step 2: save it."}, {{}, {}}},
      {{"For example: the venue.", "Key point: the budget.", "For example: the date.", "Key point: the room."},
       {{}, {}, {}, {}}},
      {{"Mara Lind: Morning.", "Step 1: open the file.", "Mara Lind: Next.", "Step 2: save it."},
       {"Mara Lind", {}, "Mara Lind", {}}},
  };
  for (const auto& c : cases) {
    const Turns turns = parse_srt("a.srt", cue_file(c.cues)).turns;
    ASSERT_EQ(turns.size(), c.cues.size()) << *c.cues.begin();
    auto cue = c.cues.begin();
    for (std::size_t i = 0; i < turns.size(); ++i, ++cue) {
      EXPECT_EQ(turns[i].speaker, c.speakers[i]) << *cue;
      if (!c.speakers[i]) {
        EXPECT_EQ(turns[i].text, *cue);
      }
    }
  }
  // The same between cues whose voices the tags name.
  const char* vtt =
      "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Mara Lind>Morning.\n\n00:03.000 --> 00:04.000\nStep 1: open it.\n\n"
      "00:05.000 --> 00:06.000\nFor example: the venue.\n\n00:07.000 --> 00:08.000\n<v Mara Lind>Next.\n\n"
      "00:09.000 --> 00:10.000\nFor example: the date.\n";
  const Turns voiced = parse_vtt("a.vtt", vtt).turns;
  ASSERT_EQ(voiced.size(), 5u);
  for (const std::size_t i : {1, 2, 4}) EXPECT_EQ(voiced[i].speaker, std::nullopt) << voiced[i].text;
}

// Where every cue opens with a label, a label said once is a speaker
// whatever way a person writes a name: in lower case, with particles,
// middle names, honorifics or a title.
TEST(ImportSubtitle, EveryWayOfWritingANameStandsOnceWhereEveryCueHasALabel) {
  const std::vector<const char*> names = {
      "mara lind",   "bell hooks",   "k.d. lang", "Jan ter Horst", "Maria dos Santos", "Nguyễn thị Minh",
      "Tran thi Lan", "Abu al-Hasan", "Tanaka san", "Rahul ji",    "Kim ssi",          "Dr. med. Mara Lind"};
  for (const bool recurring : {false, true}) {
    std::string srt;
    int n = 0;
    auto cue = [&](const std::string& text) {
      ++n;
      srt += std::to_string(n) + "\n00:00:" + (n < 10 ? "0" : "") + std::to_string(n) + ",000 --> 00:00:" +
             (n < 10 ? "0" : "") + std::to_string(n) + ",500\n" + text + "\n\n";
    };
    for (const char* name : names) {
      if (recurring) cue("Jonas Berg: And you?");
      cue(std::string(name) + ": Hello.");
    }
    const Turns turns = parse_srt("a.srt", srt).turns;
    ASSERT_EQ(turns.size(), names.size() * (recurring ? 2 : 1));
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& said = turns[recurring ? 2 * i + 1 : i];
      EXPECT_EQ(said.speaker, std::optional<std::string>(names[i])) << names[i] << ", recurring " << recurring;
      EXPECT_EQ(said.text, "Hello.") << names[i];
    }
  }
  // A sentence typed in lower case still reads as one by its small words.
  EXPECT_EQ(parse_srt("a.srt", cue_file({"mara lind: Hi.", "the plan is simple: we wait."})).turns,
            (Turns{turn("mara lind", 0, 900, "Hi."), turn({}, 1'000, 1'900, "the plan is simple: we wait.")}));
}

TEST(ImportSubtitle, VttBlankLinesAreEmptyLinesWhateverEndsThem) {
  // A line of one space is cue text, not the blank line that ends a cue.
  const std::string lf =
      "WEBVTT\n\nNOTE spaced\n\n1\n00:00:01.000 --> 00:00:02.000\n \nHello there\n\n"
      "00:00:03.000 --> 00:00:04.000 align:start\nSecond\n \nline\n";
  const Turns want = {turn({}, 1'000, 2'000, "Hello there"), turn({}, 3'000, 4'000, "Second line")};
  EXPECT_EQ(parse_vtt("a.vtt", lf).turns, want);
  auto with_endings = [&](std::string_view ending) {
    std::string out;
    for (char c : lf) c == '\n' ? out.append(ending) : out.append(1, c);
    return out;
  };
  for (std::string_view ending : {"\r\n", "\r", "\r\r\n"})
    EXPECT_EQ(parse_vtt("a.vtt", with_endings(ending)).turns, want) << ending.size();
  // SubRip knows no such rule: a line of spaces still ends its cue.
  const char* srt = "1\r00:00:01,000 --> 00:00:02,000\rHello\r  \r2\r00:00:03,000 --> 00:00:04,000\rBye\r";
  EXPECT_EQ(parse_srt("a.srt", srt).turns, (Turns{turn({}, 1'000, 2'000, "Hello"), turn({}, 3'000, 4'000, "Bye")}));
}

TEST(ImportSubtitle, TimingLinesReadSettingsWrittenAgainstTheEndClock) {
  using Timing = std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>>;
  const std::pair<const char*, Timing> cases[] = {
      {"00:01.000 --> 00:02.000line:40%", std::pair{1'000, 2'000}},
      {"00:01.000-->00:02.000 position:10%,line-left", std::pair{1'000, 2'000}},
      {"00:00:01,000 --> 00:00:02,500", std::pair{1'000, 2'500}},
      {"00:03.000 --> 00:02.000", std::pair{3'000, std::nullopt}},
      {"00:01.000 --> line:40%", std::nullopt},
      {"00:01.000 --> 00:02.0000", std::nullopt},
      {"intro --> 00:02.000", std::nullopt},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(timing(line), want) << line;
}

TEST(ImportSubtitle, VoicesAndDialogueLinesShareACueAsSeparateTurns) {
  const char* vtt =
      "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\n<v Mara>Hello there</v>\n<v.loud Jonas>Hi <i>Mara</i></v>\n\n"
      "00:00:04.000 --> 00:00:05.000\n<v Mara>Again\n<v.loud>nameless\n";
  EXPECT_EQ(parse_vtt("a.vtt", vtt).turns,
            (Turns{turn("Mara", 1'000, 3'000, "Hello there"), turn("Jonas", 1'000, 3'000, "Hi Mara"),
                   turn("Mara", 4'000, 5'000, "Again"), turn({}, 4'000, 5'000, "nameless")}));

  // A dash opens each speaker's line; names used twice become speakers.
  const char* srt =
      "1\n00:00:01,000 --> 00:00:03,000\n- Mara: Hello there\n- Jonas: Hi Mara,\nhow are you?\n\n"
      "2\n00:00:04,000 --> 00:00:05,000\n<i>-Mara: Fine.</i>\n<i>-Jonas: Good.</i>\n\n"
      "3\n00:00:06,000 --> 00:00:07,000\n- Only one dash\n\n"
      "4\n00:00:08,000 --> 00:00:09,000\nNo dash first\n- second\n\n"
      "5\n00:00:10,000 --> 00:00:11,000\n-5 degrees\n-3 at night\n";
  EXPECT_EQ(parse_srt("a.srt", srt).turns,
            (Turns{turn("Mara", 1'000, 3'000, "Hello there"), turn("Jonas", 1'000, 3'000, "Hi Mara, how are you?"),
                   turn("Mara", 4'000, 5'000, "Fine."), turn("Jonas", 4'000, 5'000, "Good."),
                   turn({}, 6'000, 7'000, "- Only one dash"), turn({}, 8'000, 9'000, "No dash first - second"),
                   turn({}, 10'000, 11'000, "-5 degrees -3 at night")}));
}

TEST(ImportSubtitle, OnlyATimeTagOfTheTagsThatStartWithADigitIsDropped) {
  const char* vtt =
      "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\n"
      "From <5 to >10 <00:00:01.480>people, <02:03.5>then <1:2>, <4>\n";
  ASSERT_EQ(parse_vtt("a.vtt", vtt).turns.size(), 1u);
  EXPECT_EQ(parse_vtt("a.vtt", vtt).turns[0].text, "From <5 to >10 people, then , <4>");
  const char* srt = "1\n00:00:01,000 --> 00:00:02,000\nless than <3 hours, <b>bold</b>\n";
  EXPECT_EQ(parse_srt("a.srt", srt).turns[0].text, "less than <3 hours, bold");
}

TEST(ImportSubtitle, SrtDropsOnlyTheTagsItKnowsAndWebVttEveryTimeTag) {
  struct Case {
    bool webvtt;
    const char* said;
    const char* want;
  };
  const Case cases[] = {
      // SRT has no tags of its own: text between "<" and ">" is what was said.
      {false, "<i>Meet</i> at <12:30> or <3:2>", "Meet at <12:30> or <3:2>"},
      {false, "<font color=\"#ff0\">Mara</font> told <Jonas> <B>so</B>", "Mara told <Jonas> so"},
      {false, "a <v Mara>b <c.loud>c</c> <bold>", "a b c <bold>"},
      // A time tag whose time does not read is dropped as players drop it.
      {true, "<00:01.000 >Hello <00:00:02.000\t>there <12:30>", "Hello there"},
      {true, "From <5 to >10", "From <5 to >10"},
  };
  for (const auto& c : cases) {
    const std::string cue = c.webvtt ? std::string("00:00:01.000 --> 00:00:03.000\n") + c.said + "\n"
                                     : std::string("00:00:01,000 --> 00:00:03,000\n") + c.said + "\n";
    const Transcript t = c.webvtt ? parse_vtt("a.vtt", "WEBVTT\n\n" + cue) : parse_srt("a.srt", "1\n" + cue);
    ASSERT_EQ(t.turns.size(), 1u) << c.said;
    EXPECT_EQ(t.turns[0].text, c.want) << c.said;
  }
}

TEST(ImportSubtitle, EntitiesDecodeOnlyWhenKnown) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"a &lt;b&gt; &quot;c&quot; &apos;d&apos;", "a <b> \"c\" 'd'"},
      {"x&nbsp;y&lrm;&rlm;", "x y"},
      {"&#+65;&#x+41;", "AA"},
      {"&#xD800; &#x110000; &#; &#12a; &unknown; & alone", "&#xD800; &#x110000; &#; &#12a; &unknown; & alone"},
      {"&verylongname1;", "&verylongname1;"},
      {"no ampersand", "no ampersand"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_entities(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qarn_import::subtitle
