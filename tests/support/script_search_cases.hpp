// Sentences in many scripts and the searches that must find them, shared by
// the transcript search's tests and the title and summary search's: each
// query names the sentences it finds. Chinese, Japanese and Thai write a
// sentence without spaces, so their words sit inside a run of letters; the
// other scripts' searches find whole words and nothing more.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qarn_test {

struct ScriptSentence {
  const char* key;
  const char* text;
};

inline constexpr ScriptSentence kScriptSentences[] = {
    {"ja-review", "予算の見直しを始めましょう。"},
    {"ja-travel", "出張費は二割増えました。"},
    {"ja-rain", "明日は雨が降るそうです"},
    {"ja-q3", "Q3の予算を確認します"},
    {"ja-kana", "スケジュールはチームで決めます"},
    {"zh", "我同意，我们开始吧。"},
    {"th", "พรุ่งนี้เราจะประชุมเรื่องงบประมาณ"},
    {"ko", "예산 검토를 시작합시다"},
    {"ar", "سنراجع الميزانية غدا"},
    {"he", "נבדוק את התקציב מחר"},
    {"hi", "हम बजट की समीक्षा करेंगे"},
    {"ru", "Обсудим бюджет завтра"},
    {"el", "Συζητάμε τον προϋπολογισμό"},
    {"en", "Let us review the budget"},
};

struct ScriptQuery {
  const char* query;
  const char* finds;  // keys of kScriptSentences, blank-separated; empty: none
};

inline constexpr ScriptQuery kScriptQueries[] = {
    {"予算", "ja-review ja-q3"},
    {"雨", "ja-rain"},
    {"出張費", "ja-travel"},
    {"Q3 予算", "ja-q3"},
    {"算の見", "ja-review"},            // across kanji and kana
    {"スケジュール", "ja-kana"},
    {"予算案", ""},                    // a longer word is not there
    {"見直し始め", ""},                 // letters not in a row
    {"同意", "zh"},
    {"开始", "zh"},
    {"ประชุม", "th"},
    {"งบประมาณ", "th"},
    {"예산", "ko"},
    {"예", ""},                        // Korean is written with spaces: whole words only
    {"الميزانية", "ar"},
    {"התקציב", "he"},
    {"बजट", "hi"},
    {"бюджет", "ru"},
    {"бюдж", ""},
    {"προϋπολογισμό", "el"},
    {"budget", "en"},
    {"bud", ""},
};

// The keys a query finds, in table order.
inline std::vector<std::string> script_keys(std::string_view finds) {
  std::vector<std::string> keys;
  for (std::size_t start = 0; start < finds.size();) {
    const std::size_t blank = std::min(finds.find(' ', start), finds.size());
    if (blank > start) keys.emplace_back(finds.substr(start, blank - start));
    start = blank + 1;
  }
  return keys;
}

}  // namespace qarn_test
