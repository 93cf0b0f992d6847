// Sentences in many scripts and the searches that must find them, shared by
// every search of the library (the transcript repository, the window's
// search command, the agents' meeting search in titles, summaries and turns,
// Ask's retrieval): each query names the sentences it finds. Chinese,
// Japanese and Thai write a sentence without spaces, and Korean writes none
// between a noun and its particle, so their words sit inside a run of
// letters, as does a Latin word written against them; full-width and
// half-width forms are the letters they stand for; vowel signs stay in
// their word, Arabic vowel marks and the kashida may be left out; the other
// scripts' searches find whole words and nothing more, an apostrophe inside
// a Latin word keeps it whole, and "@" parts an address or a mention.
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
    {"ja-api", "APIの仕様はまだ確定していません。"},
    {"ja-iphone", "iPhone用のアプリを来月出します"},
    {"zh-q3", "Q3预算还没有批下来"},
    {"ja-width", "ＡＰＩキーはｱﾌﾟﾘの名前で発行します"},
    {"ko-review", "예산부터 먼저 검토해야 합니다"},
    {"ko-quote", "재무팀이 고객에게 견적서를 보냈습니다"},
    {"hi-quote", "ठीक है, कोटेशन शुक्रवार से पहले भेजिए"},
    {"ar-name", "قال مُحَمَّد إن الميزانية جاهزة"},
    {"en-plan", "The planning session moved to Friday"},
    {"ar-kashida", "الميـزانيـة جاهزة للمراجعة"},
    {"en-cant", "We can't move the review"},
    {"en-mail", "Write to anna@corp.com today"},
    {"en-mention", "Thanks @anna for the notes"},
    {"ja-tool", "新しいツールのv2を試します"},
    {"en-caps", "ZOOM LINK IN THE INVITE"},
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
    {"예산", "ko ko-review"},           // before a particle, and alone
    {"검토", "ko ko-review"},
    {"견적서", "ko-quote"},
    {"고객", "ko-quote"},
    {"재무팀", "ko-quote"},
    {"예산을", ""},
    {"API", "ja-api ja-width"},          // against Japanese, full-width or not
    {"ＡＰＩ", "ja-api ja-width"},
    {"APIキー", "ja-width"},
    {"API の仕様", "ja-api"},
    {"アプリの名前", "ja-width"},        // half-width katakana
    {"アプリ", "ja-iphone ja-width"},
    {"iPhone", "ja-iphone"},
    {"Q3", "ja-q3 zh-q3"},
    {"ठीक", "hi-quote"},                  // vowel signs stay in their word
    {"शुक्रवार", "hi-quote"},
    {"कि", ""},
    {"के", ""},
    {"पहला", ""},
    {"محمد", "ar-name"},                  // with or without its vowel marks
    {"مُحَمَّد", "ar-name"},
    {"الميزانية", "ar ar-name ar-kashida"},  // written with the kashida or not
    {"الميـزانيـة", "ar ar-name ar-kashida"},
    {"התקציב", "he"},
    {"बजट", "hi"},
    {"бюджет", "ru"},
    {"бюдж", ""},
    {"προϋπολογισμό", "el"},
    {"budget", "en"},
    {"bud", ""},
    {"planning", "en-plan"},
    {"plan", ""},                      // only part of a longer word
    {"can't", "en-cant"},
    {"can", ""},
    {"anna", "en-mail en-mention"},
    {"anna@corp.com", "en-mail"},
    {"corp.com", "en-mail"},
    {"@anna", "en-mail en-mention"},    // "@" parts words, as a blank
    {"corp", ""},
    {"ツールのv2", "ja-tool"},          // a Latin word right after a Kana run
    {"ツールの", "ja-tool"},
    {"zoom", "en-caps"},
    {"invite", "en-caps"},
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
