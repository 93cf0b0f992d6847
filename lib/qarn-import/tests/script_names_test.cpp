// Names in every script are speakers, attendees and owners alike: a script
// without letter case has no capital to start a name with, and its vowel
// signs belong to the letters they follow.
#include <gtest/gtest.h>

#include "qarn_import/labels.hpp"
#include "qarn_import/note.hpp"
#include "qarn_import/subtitle.hpp"
#include "qarn_import/text.hpp"

namespace qarn_import {
namespace {

struct ScriptName {
  const char* script;
  const char* name;
};

constexpr ScriptName kNames[] = {
    {"Latin", "Mara Lind"},          {"Cyrillic", "Анна Петрова"},  {"Greek", "Ελένη Παππά"},
    {"Japanese", "佐藤 花子"},        {"Chinese", "王小明"},          {"Korean", "김민준"},
    {"Arabic", "ليلى حداد"},         {"Hebrew", "דנה כהן"},         {"Thai", "สมชาย ใจดี"},
    {"Devanagari", "राहुल शर्मा"},
    {"Georgian", "ნინო ბერიძე"},     {"Japanese, ・", "レオナルド・ディカプリオ"}, {"Chinese, ·", "阿沛·阿旺晋美"},
    {"Catalan, ·", "Marcel·lí Vidal"}, {"Hebrew, ׳", "ג׳ון כהן"},    {"Persian, ZWNJ", "علی\u200Cرضا کریمی"},
    // A first word that is a heading word or a reply elsewhere, and names
    // spelled out longer than most.
    {"Devanagari, सारांश", "सारांश शर्मा"}, {"Devanagari, लक्ष्य", "लक्ष्य सेन"}, {"Japanese, 今", "今 敏"},
    {"Korean, 나", "나 영석"},       {"Katakana", "シュワルツェネッガー"},
    {"Katakana, ・", "アーノルド・シュワルツェネッガー"}, {"Thai, long", "สมศักดิ์ สุวรรณเจริญวงศ์ไพบูลย์"},
    {"Latin, Page", "Page Kennedy"}, {"Latin, Sunday", "Sunday Oliseh"}, {"Latin, To", "To Lam"},
    {"Latin, Link", "Link Wray"},    {"Latin, Summary", "Summary Bot"}, {"Latin, Note", "Note Taker"},
    // Particles, middle names, honorifics and titles written in lower case.
    {"Dutch, ter", "Jan ter Horst"}, {"Portuguese, dos", "Maria dos Santos"},
    {"Vietnamese, thị", "Nguyễn thị Minh"}, {"Vietnamese, thi", "Tran thi Lan"}, {"Arabic, al-", "Abu al-Hasan"},
    {"Japanese, san", "Tanaka san"}, {"Hindi, ji", "Rahul ji"},     {"Korean, ssi", "Kim ssi"},
    {"German, Dr. med.", "Dr. med. Mara Lind"},
};

// The other speaker of every two-speaker transcript.
constexpr const char* kOther = "Jonas Berg";

std::vector<std::optional<std::string>> speakers_of(const std::vector<TranscriptTurn>& turns) {
  std::vector<std::optional<std::string>> out;
  for (const auto& turn : turns) out.push_back(turn.speaker);
  return out;
}

TEST(ImportScriptNames, ANameInAnyScriptIsANameAndTheOtherRulesStand) {
  for (const auto& [script, name] : kNames) {
    EXPECT_TRUE(labels::is_name_like(name)) << script;
    EXPECT_TRUE(labels::is_speaker(name)) << script;
  }
  // A caseless word still needs letters only; lower-case letters of every
  // script with case still need their capital; a mark that follows no letter
  // starts no name.
  for (const char* no : {"佐藤 2", "佐藤: 花子", "佐藤 花子 王 小 明", "mara 佐藤", "élodie", "ελένη παππά",
                         "анна петрова", "\u0301佐藤", "(佐藤)"})
    EXPECT_FALSE(labels::is_name_like(no)) << no;
}

TEST(ImportScriptNames, EveryLayoutGivesTheTurnToItsSpeaker) {
  for (const auto& [script, name] : kNames) {
    const std::string n(name);
    const std::vector<std::optional<std::string>> want = {kOther, n, kOther, n};
    const std::string colon = std::string(kOther) + ": Morning.\n" + n + ": Hello.\n" + kOther + ": Next.\n" + n + ": Yes.\n";
    const std::string stamped = std::string(kOther) + " (0:01): Morning.\n\n" + n + " (0:05): Hello.\n\n" + kOther +
                                " (0:09): Next.\n\n" + n + " (0:12): Yes.\n";
    const std::string headed = std::string(kOther) + "  0:01\nMorning.\n\n" + n + "  0:05\nHello.\n\n" + kOther +
                               "  0:09\nNext.\n\n" + n + "  0:12\nYes.\n";
    const std::string full_width = std::string(kOther) + "\uFF1AMorning.\n" + n + "\uFF1AHello.\n" + kOther +
                                   "\uFF1ANext.\n" + n + "\uFF1AYes.\n";
    for (const auto& [layout, body] : {std::pair{"Name: text", colon}, {"Name (m:ss): text", stamped},
                                       {"Name  0:12", headed}, {"Name\uFF1Atext", full_width}}) {
      const auto scanned = text::scan(body, false);
      EXPECT_EQ(speakers_of(scanned.turns), want) << script << ", " << layout;
      if (scanned.turns.size() == 4) {
        EXPECT_EQ(scanned.turns[1].text, "Hello.") << script << ", " << layout;
      }
    }
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(kOther) + ": Morning.\n\n" +
                            "2\n00:00:03,000 --> 00:00:04,000\n" + n + ": Hello.\n\n" +
                            "3\n00:00:05,000 --> 00:00:06,000\n" + kOther + ": Next.\n\n" +
                            "4\n00:00:07,000 --> 00:00:08,000\n" + n + ": Yes.\n";
    EXPECT_EQ(speakers_of(subtitle::parse_srt("cues.srt", srt).turns), want) << script << ", SRT";
  }
}

// A full-width colon ends a label as «: » does, with or without a space
// after it; a name in directory order is a speaker, a reply or two names
// before a comma are not.
TEST(ImportScriptNames, FullWidthColonsAndDirectoryOrderEndAndMakeLabels) {
  struct Case {
    const char* body;
    std::vector<std::optional<std::string>> speakers;
    const char* second_text;
  };
  const Case cases[] = {
      {"佐藤 花子：おはよう。\n王小明：大家好。\n佐藤 花子： では始めます。\n王小明：好的。\n",
       {"佐藤 花子", "王小明", "佐藤 花子", "王小明"}, "大家好。"},
      {"Lind, Mara: Morning.\nvan Dam, Pieter: Hi.\nLind, Mara: Next.\nvan Dam, Pieter: Yes.\n",
       {"Lind, Mara", "van Dam, Pieter", "Lind, Mara", "van Dam, Pieter"}, "Hi."},
      {"Lind, Mara (Acme): Morning.\nBerg, Jonas: Hi.\nLind, Mara (Acme): Next.\nBerg, Jonas: Yes.\n",
       {"Lind, Mara (Acme)", "Berg, Jonas", "Lind, Mara (Acme)", "Berg, Jonas"}, "Hi."},
  };
  for (const auto& c : cases) {
    const auto scanned = text::scan(c.body, false);
    EXPECT_EQ(speakers_of(scanned.turns), c.speakers) << c.body;
    if (scanned.turns.size() >= 2) {
      EXPECT_EQ(scanned.turns[1].text, c.second_text) << c.body;
    }
  }
  for (const char* no : {"Yes, Mara", "Well, Jonas", "Mara Lind, Jonas Berg", "Lind, Mara, Jonas", "Lind,", ", Mara"})
    EXPECT_FALSE(labels::is_speaker(no)) << no;
  // In captions a name must recur where some cue opens with no label.
  const std::string srt =
      "1\n00:00:01,000 --> 00:00:02,000\n佐藤 花子：おはよう。\n\n"
      "2\n00:00:03,000 --> 00:00:04,000\nLind, Mara: Hi.\n\n"
      "3\n00:00:05,000 --> 00:00:06,000\n佐藤 花子：はい。\n\n"
      "4\n00:00:07,000 --> 00:00:08,000\nLind, Mara: Fine.\n\n"
      "5\n00:00:09,000 --> 00:00:10,000\n(laughter)\n";
  EXPECT_EQ(speakers_of(subtitle::parse_srt("cues.srt", srt).turns),
            (std::vector<std::optional<std::string>>{"佐藤 花子", "Lind, Mara", "佐藤 花子", "Lind, Mara", {}}));
}

// A task's owner ends at a full-width colon as at «: ».
TEST(ImportScriptNames, ANoteKeepsAttendeesAndOwnersInAnyScript) {
  for (const auto& [script, name] : kNames) {
    const std::string n(name);
    for (const std::string colon : {": ", "\uFF1A", "\uFF1A "}) {
      const auto read = note::parse_note("2026-12-29 sync.md", "# Sync\n\n## Attendees\n\n- " + n +
                                                                   "\n\n## Action items\n\n- [ ] " + n + colon +
                                                                   "book the venue\n");
      const auto& parsed = std::get<Note>(read);
      EXPECT_EQ(parsed.attendees, std::vector<std::string>{n}) << script;
      ASSERT_EQ(parsed.action_items.size(), 1u) << script << colon;
      EXPECT_EQ(parsed.action_items[0].text, "book the venue") << script << colon;
      EXPECT_EQ(parsed.action_items[0].owner, std::optional<Owner>(Named{n})) << script << colon;
    }
  }
}

}  // namespace
}  // namespace qarn_import
