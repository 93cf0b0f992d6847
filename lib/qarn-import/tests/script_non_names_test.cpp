// In a script without letter case a label is as much a name as a cased one
// and no more: the heading words and replies that English refuses as
// «Note:» or «Yes:» are refused in each script, and a run of letters longer
// than a name, a phrase written without spaces, is no name either.
#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_import/note.hpp"
#include "qarn_import/subtitle.hpp"
#include "qarn_import/text.hpp"

namespace qarn_import {
namespace {

struct ScriptNonNames {
  const char* script;
  std::vector<const char*> words;
};

// Each script's heading words, replies and phrases; then headings of two or
// three words whose later words are listed nowhere, which read as phrases
// by what follows the heading word.
const ScriptNonNames kNonNames[] = {
    {"English", {"Note", "Summary", "Yes", "Agenda", "Action Items", "Next Steps", "Meeting Notes", "Fwd.", "Status.",
                 "Summary Bot Output", "Note to self", "Decision pending", "Step 1", "Question 2"}},
    {"Chinese", {"注意", "总结", "總結", "议题", "好的", "谢谢", "会议纪要", "下一步", "我们下周再讨论这个问题",
                 "总结 报告", "会议 纪要"}},
    {"Japanese", {"注意", "はい", "まとめ", "議事録", "アクション アイテム", "ありがとうございます",
                  "今日は予算について話します", "注意 事項"}},
    {"Korean", {"질문", "요약", "네", "감사합니다", "다음 단계", "오늘회의를시작하겠습니다", "질문 사항"}},
    {"Arabic", {"ملاحظة", "الملخص", "نعم", "شكرا", "جدول الأعمال", "الخطوات التالية", "نقاط العمل"}},
    {"Persian", {"یادداشت", "بله", "ممنون"}},
    {"Hebrew", {"הערה", "סיכום", "כן", "תודה", "סדר היום", "סיכום הפגישה"}},
    {"Thai", {"สรุป", "หมายเหตุ", "ใช่", "ขอบคุณครับ", "ผมคิดว่าเราควรเริ่มประชุมกันเลย",
              "วันนี้เราจะคุยเรื่องงบประมาณ"}},
    {"Devanagari", {"नोट", "सारांश", "हाँ", "धन्यवाद", "ठीक है", "कार्य सूची"}},
    {"Georgian", {"შენიშვნა", "შეჯამება", "დიახ", "მადლობა"}},
    {"Bengali", {"নোট", "সারসংক্ষেপ", "হ্যাঁ"}},
    {"Tamil", {"குறிப்பு", "சுருக்கம்", "நன்றி"}},
    {"Khmer", {"ចំណាំ", "អរគុណ"}},
    {"Lao", {"ໝາຍເຫດ", "ຂອບໃຈ"}},
    {"Turkish", {"Özet", "Gündem", "Evet"}},
    {"Vietnamese", {"Vâng", "Ghi chú", "Tóm tắt"}},
};

// Names as long as the scripts' names run, which the length rule keeps.
constexpr const char* kLongNames[] = {"クリスティアーノ", "勅使河原三郎", "남궁민수", "สมชาย ศรีสวัสดิ์วงศ์",
                                      "عبدالرحمن الشريف"};

TEST(ImportScriptNonNames, HeadingsRepliesAndPhrasesAreNoNamesInAnyScript) {
  for (const auto& [script, words] : kNonNames) {
    for (const char* word : words) {
      EXPECT_FALSE(labels::is_name_like(word)) << script << ": " << word;
      EXPECT_FALSE(labels::is_speaker(word)) << script << ": " << word;
    }
  }
  for (const char* name : kLongNames) EXPECT_TRUE(labels::is_name_like(name)) << name;
}

// Cues that alternate a name and the word, as a subtitle or the program's
// own captions would: the name is the speaker of its cues, the word stays
// text. A task the word seems to own has no owner, and the word in a list
// of attendees is none.
TEST(ImportScriptNonNames, TheWordIsNoSpeakerOwnerOrAttendee) {
  for (const auto& [script, words] : kNonNames) {
    for (const std::string word : words) {
      const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nMara Lind: Morning.\n\n"
                              "2\n00:00:03,000 --> 00:00:04,000\n" + word + ": book the venue\n\n"
                              "3\n00:00:05,000 --> 00:00:06,000\nMara Lind: Next.\n\n"
                              "4\n00:00:07,000 --> 00:00:08,000\n" + word + ": again\n";
      const auto turns = subtitle::parse_srt("cues.srt", srt).turns;
      ASSERT_EQ(turns.size(), 4u) << script << ": " << word;
      EXPECT_EQ(turns[0].speaker, "Mara Lind") << script << ": " << word;
      EXPECT_EQ(turns[1], testing::turn({}, 3'000, 4'000, word + ": book the venue")) << script;

      // Lines of a text transcript, the word's lines between a name's.
      for (const std::string_view colon : {": ", "\uFF1A"}) {
        const std::string body = "Mara Lind: Morning.\n" + word + std::string(colon) + "book the venue\n" +
                                 "Mara Lind: Next.\n" + word + std::string(colon) + "again\n";
        for (const auto& t : text::scan(body, false).turns)
          EXPECT_NE(t.speaker, std::optional<std::string>(word)) << script << ": " << word << colon.size();
      }
      const std::string stamped = "Mara Lind (0:01): Morning.\n\n" + word + " (0:05): book the venue\n\n" +
                                  "Mara Lind (0:09): Next.\n\n" + word + " (0:12): again\n";
      for (const auto& t : text::scan(stamped, false).turns)
        EXPECT_NE(t.speaker, std::optional<std::string>(word)) << script << ": " << word << ", stamped";

      const auto read = note::parse_note("2026-12-29 sync.md", "# Sync\n\n## Attendees\n\n- " + word +
                                                                   "\n- Jonas Berg\n\n## Action items\n\n- [ ] " +
                                                                   word + ": book the venue\n");
      const auto& parsed = std::get<Note>(read);
      EXPECT_EQ(parsed.attendees, std::vector<std::string>{"Jonas Berg"}) << script << ": " << word;
      ASSERT_EQ(parsed.action_items.size(), 1u) << script << ": " << word;
      EXPECT_EQ(parsed.action_items[0].owner, std::nullopt) << script << ": " << word;
    }
  }
}

}  // namespace
}  // namespace qarn_import
