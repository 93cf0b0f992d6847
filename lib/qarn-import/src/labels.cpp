#include "qarn_import/labels.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <vector>

#include "caseless_words.hpp"
#include "qarn_import/time.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::labels {
namespace {

template <std::size_t N>
bool in(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Words written in lower case inside a name: the particles before a
// surname (Jan ter Horst, Maria dos Santos), the middle names of Vietnamese
// (Tran thi Lan), and the honorifics said after a name (Tanaka san, Rahul
// ji, Kim ssi).
constexpr auto kNameParticles = std::to_array<std::string_view>(
    {"y", "de", "da", "di", "du", "la", "le", "al", "el", "del", "der", "den", "van", "von", "bin", "ibn",
     "della", "ter", "dos", "das", "bint", "ben", "af", "zu", "thi", "thị", "văn", "san", "sama", "kun",
     "chan", "sensei", "senpai", "ji", "ssi", "nim", "sahib", "saheb", "bey", "hanım", "efendi"});

constexpr std::array<std::string_view, 136> kLabelStop = {
    "note", "notes", "summary", "date", "time", "title", "attendees", "attendee", "location", "agenda",
    "action", "actions", "re", "fw", "fwd", "subject", "from", "to", "cc", "bcc", "sent", "http", "https",
    "www", "participants", "present", "absent", "speakers", "duration", "recorded", "keywords", "tags",
    "project", "meeting", "minutes", "transcript", "decision", "decisions", "next", "step", "steps",
    "question", "questions", "answer", "q", "a", "update", "updates", "status", "owner", "due", "goal",
    "goals", "problem", "solution", "context", "background", "result", "results", "outcome", "topic",
    "topics", "purpose", "objective", "example", "warning", "important", "tip", "fyi", "ps", "edit",
    "source", "link", "links", "url", "email", "phone", "address", "host", "organizer", "platform",
    "language", "model", "file", "path", "version", "created", "modified", "author", "category",
    "priority", "deadline", "risk", "risks", "issue", "issues", "todo", "ticket", "total", "cost", "price",
    "budget", "item", "items", "section", "page", "day", "week", "month", "year", "today", "tomorrow",
    "yesterday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "morning",
    "afternoon", "evening", "reason", "caution", "danger", "info", "hint", "remember", "remark", "comment",
    "comments", "follow", "followup", "reference", "references"};

constexpr std::array<std::string_view, 87> kSingleWordStop = {
    "yes", "no", "ok", "okay", "so", "well", "and", "but", "or", "also", "then", "now", "here", "there",
    "this", "that", "it", "i", "we", "you", "they", "he", "she", "um", "uh", "oh", "hey", "hi", "hello",
    "right", "sure", "yeah", "yep", "nope", "thanks", "wait", "look", "see", "like", "just", "because",
    "if", "when", "what", "why", "how", "who", "where", "which", "the", "an", "my", "our", "your", "their",
    "his", "her", "its", "one", "two", "first", "second", "third", "finally", "basically", "anyway",
    "actually", "again", "plus", "minus", "eg", "ie", "etc", "please", "sorry", "good", "great", "fine",
    "cool", "nice", "true", "false", "maybe", "exactly", "correct", "agreed", "done"};

constexpr std::array<std::string_view, 9> kWholeLabels = {
    "unknown", "unidentified", "speaker", "participant", "guest", "caller", "system", "mic", "microphone"};
constexpr std::array<std::string_view, 11> kGluedHeads = {
    "s", "spk", "spkr", "guest", "voice", "person", "caller", "speaker", "channel", "unknown", "participant"};
constexpr std::array<std::string_view, 10> kSpacedHeads = {
    "s", "spk", "spkr", "guest", "voice", "person", "caller", "speaker", "channel", "participant"};

constexpr std::array<std::string_view, 19> kGenericTitles = {
    "rec", "memo", "call", "note", "audio", "notes", "record", "meeting", "untitled", "recording",
    "voice memo", "transcript", "new meeting", "meeting notes", "new recording", "new voice memo",
    "audio recording", "untitled meeting", "untitled recording"};

constexpr std::array<std::string_view, 12> kTitleExtensions = {
    "md", "txt", "json", "wav", "mp3", "m4a", "mp4", "aac", "ogg", "flac", "opus", "webm"};

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), uni::is_ascii_digit); }

// "Speaker 1 (Zoom)" is judged as "Speaker 1".
std::string_view without_trailing_parens(std::string_view t) {
  if (t.ends_with(')')) {
    auto k = t.rfind('(');
    if (k != std::string_view::npos) return uni::trim_end(t.substr(0, k));
  }
  return t;
}

// Georgian is written in Mkhedruli, whose letters Unicode files as lower
// case since it gave the script capitals for headings: a name starts with one.
bool is_mkhedruli_letter(char32_t c) { return (c >= 0x10D0 && c <= 0x10FA) || (c >= 0x10FD && c <= 0x10FF); }

// One character at the start of the label's word: an upper-case letter in
// A-Z or from U+00C0 on, or a letter of a script without case, whose names
// have no capital to begin with (佐藤, ليلى, 김민준, ნინო).
bool starts_name(std::string_view word) {
  if (word.empty()) return false;
  auto c = uni::at(word, 0);
  if (!c.valid) return false;
  if (c.cp < 0x80) return c.cp >= 'A' && c.cp <= 'Z';
  if (uni::is_caseless_letter(c.cp) || is_mkhedruli_letter(c.cp)) return true;
  return c.cp >= 0xC0 && uni::is_upper(c.cp) && uni::is_alpha(c.cp);
}

// What joins the parts of one name inside a word: apostrophes, hyphens and
// full stops, the middle dots of Japanese (レオナルド・ディカプリオ), Chinese
// and Catalan (阿沛·阿旺晋美, Marcel·lí), the Hebrew geresh (ג׳ורג׳) and the
// zero-width non-joiner of Persian (علی‌رضا).
bool joins_name(char32_t c) {
  return c == '\'' || c == U'\u2019' || c == '-' || c == '.' || c == U'\u30FB' || c == U'\u00B7' ||
         c == U'\u05F3' || c == U'\u200C';
}

// Han, Hiragana and Hangul write a whole name in a few letters and a phrase
// without spaces: a longer run of them is no name. Katakana spells foreign
// names out sound by sound (シュワルツェネッガー), and the other caseless
// scripts spell names letter by letter, as Thai surnames do: a run of those
// alone may be as long as a spelled-out name.
constexpr std::size_t kMaxDenseNameLetters = 8;
constexpr std::size_t kMaxCaselessNameLetters = 16;

bool is_dense_letter(char32_t c, bool& katakana) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
  katakana = U_SUCCESS(error) && script == USCRIPT_KATAKANA;
  return U_SUCCESS(error) && (katakana || script == USCRIPT_HAN || script == USCRIPT_HIRAGANA ||
                              script == USCRIPT_HANGUL);
}

// Thai and Lao write their vowels as letters of their own around the
// consonants (เ, า, ะ): a name's length is told by its consonants.
bool is_vowel_letter(char32_t c) { return (c >= 0x0E30 && c <= 0x0E45) || (c >= 0x0EB0 && c <= 0x0EC4); }

// Thai, Lao, Khmer and Burmese write a sentence without spaces, and a
// surname as a compound of words (สุวรรณเจริญวงศ์ไพบูลย์): ICU's dictionary
// cuts a run of them into its words. A run of many words, or of a few among
// which a listed word stands («เรา», "we"), is a sentence.
bool is_unspaced_letter(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1780 && c <= 0x17FF) || (c >= 0x1000 && c <= 0x109F);
}

bool says_a_sentence(std::string_view word) {
  constexpr std::size_t kWordsOfASentence = 6, kWordsBesideAListedOne = 3;
  bool unspaced = false;
  for (std::size_t i = 0; i < word.size() && !unspaced;) {
    const auto c = uni::at(word, i);
    i += c.len;
    unspaced = c.valid && is_unspaced_letter(c.cp);
  }
  if (!unspaced) return false;
  thread_local const std::unique_ptr<icu::BreakIterator> cutter = [] {
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), error));
    return U_SUCCESS(error) ? std::move(made) : nullptr;
  }();
  if (!cutter) return false;
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
  cutter->setText(text);
  std::size_t words = 0, listed = 0;
  std::string piece;
  for (int32_t start = cutter->first(), end = cutter->next(); end != icu::BreakIterator::DONE;
       start = end, end = cutter->next()) {
    if (cutter->getRuleStatus() == UBRK_WORD_NONE) continue;
    ++words;
    piece.clear();
    text.tempSubStringBetween(start, end).toUTF8String(piece);
    if (listed_script_word(piece)) ++listed;
  }
  return words >= kWordsOfASentence || (words >= kWordsBesideAListedOne && listed > 0);
}

// A word holding more caseless letters between two joiners than any name
// does («今日は予算について話します»), or a sentence written as one word.
bool runs_past_a_name(std::string_view word) {
  std::size_t caseless_run = 0, dense_run = 0;
  bool kana_only = true;
  for (std::size_t i = 0; i < word.size();) {
    auto c = uni::at(word, i);
    i += c.len;
    if (c.valid && joins_name(c.cp)) {
      caseless_run = dense_run = 0;
      kana_only = true;
    } else if (c.valid && uni::is_caseless_letter(c.cp)) {
      if (!is_vowel_letter(c.cp)) ++caseless_run;
      bool katakana = false;
      if (is_dense_letter(c.cp, katakana)) {
        ++dense_run;
        kana_only = kana_only && katakana;
      }
      const std::size_t dense_limit = kana_only ? kMaxCaselessNameLetters : kMaxDenseNameLetters;
      if (caseless_run > kMaxCaselessNameLetters || dense_run > dense_limit) return true;
    }
  }
  return says_a_sentence(word);
}

// A word of a name that starts in lower case: a particle or honorific, one
// joined to the capitalised part it belongs to («al-Hasan», «d'Arcy»), or
// the abbreviation of a title («Dr. med.»).
bool lower_case_name_word(std::string_view word) {
  if (in(kNameParticles, uni::lower(word))) return true;
  if (word.size() > 1 && word.back() == '.') return true;
  for (std::size_t i = 0; i < word.size();) {
    const auto c = uni::at(word, i);
    if (c.valid && c.cp != '.' && joins_name(c.cp))
      return in(kNameParticles, uni::lower(word.substr(0, i))) && starts_name(word.substr(i + c.len));
    i += c.len;
  }
  return false;
}

// A word that begins in lower case as a sentence's later words do, in a
// script with case.
bool starts_in_lower_case(std::string_view word) {
  const auto c = uni::at(word, 0);
  return c.valid && uni::is_alpha(c.cp) && !uni::is_upper(c.cp) && !uni::is_caseless_letter(c.cp) &&
         !is_mkhedruli_letter(c.cp);
}

bool name_word_ok(std::string_view word) {
  if (!starts_name(word) && !lower_case_name_word(word)) return false;
  if (runs_past_a_name(word)) return false;
  bool letter = false;
  for (std::size_t i = 0; i < word.size();) {
    auto c = uni::at(word, i);
    i += c.len;
    if (!c.valid) return false;
    if (uni::is_alpha(c.cp)) {
      letter = true;
    } else if (joins_name(c.cp)) {
      continue;
    } else if (letter && uni::is_mark(c.cp)) {
      // The vowel signs and viramas of Devanagari or Thai belong to the
      // letter before them.
      continue;
    } else {
      return false;
    }
  }
  return letter;
}

// A word that begins labels and never names on its own («Note», «Action»,
// «注意»), or a reply or small word («Yes», «So», «はい»).
bool listed_word(std::string_view word) {
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  const std::string low = uni::lower(word);
  return in(kLabelStop, low) || in(kSingleWordStop, low) || listed_script_word(low);
}

// Whether the words of a label make a heading or a reply: every word of it
// a listed one («Note», «Action items», «ठीक है»). One word off the lists
// makes the label a name where its words read as one («Page Kennedy»,
// «सारांश शर्मा», «今 敏»).
bool stop_words(const std::vector<std::string_view>& words) {
  return !words.empty() && std::all_of(words.begin(), words.end(), listed_word);
}

bool heading_word(std::string_view word) {
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  const std::string low = uni::lower(word);
  return in(kLabelStop, low) || listed_script_heading(low);
}

// The definite article Arabic and Hebrew join to the front of a word
// («العمل», «הפגישה»): after a heading word it makes "the … of the …".
bool carries_article(std::string_view word) {
  return (word.starts_with("\u0627\u0644") && uni::char_count(word) > 3) ||
         (word.starts_with("\u05D4") && uni::char_count(word) > 2);
}

// A heading word qualified by what follows it («Step 1», «Note to self»,
// «Summary Bot Output», «注意 事項», «نقاط العمل»). A heading word opens a
// name only as a given name followed by one name word («Summary Bot»,
// «Page Kennedy», «सारांश शर्मा»): never before a number, a word in lower
// case or one with the definite article, nor where a name opens with its
// family name, as in Han, Kana and Hangul («今 敏» opens with a reply).
bool heading_phrase(const std::vector<std::string_view>& words) {
  if (words.size() < 2 || !heading_word(words[0])) return false;
  if (words.size() > 2) return true;
  const std::string_view next = words[1];
  const auto c = uni::at(next, 0);
  bool katakana = false;
  return uni::is_ascii_digit(next[0]) || (starts_in_lower_case(next) && !lower_case_name_word(next)) ||
         carries_article(next) || (c.valid && is_dense_letter(c.cp, katakana));
}

// A listed heading written in words that run together in its script
// («注意 事項» for «注意事項», «कार्य सूची» for «कार्यसूची»).
bool spaced_heading(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return false;
  std::string joined;
  for (const auto w : words) joined.append(w);
  return listed_script_word(uni::lower(joined));
}

// Nothing but listed words, or a heading phrase: no one's name.
bool heading_or_reply(const std::vector<std::string_view>& words) {
  return stop_words(words) || spaced_heading(words) || heading_phrase(words);
}

bool is_date_separator(char32_t c) {
  return c == '-' || c == '_' || c == ',' || c == ':' || c == '|' || c == '.' || c == U'\u00B7' ||
         c == U'\u2013' || c == U'\u2014';
}

// Where a leading date ends (byte offset into `s`), or 0.
std::size_t leading_date_end(std::string_view s) {
  auto is_sep = [](char c) { return c == '-' || c == '.' || c == '/' || c == '_'; };
  std::size_t n4 = 0;
  while (n4 < s.size() && uni::is_ascii_digit(s[n4])) ++n4;
  if (n4 == 4 && s.size() >= 10) {
    if (is_sep(s[4]) && uni::is_ascii_digit(s[5]) && uni::is_ascii_digit(s[6]) && s[7] == s[4] &&
        uni::is_ascii_digit(s[8]) && uni::is_ascii_digit(s[9]) && !(s.size() > 10 && uni::is_ascii_digit(s[10]))) {
      auto num = [&](std::size_t a, std::size_t n) { return static_cast<std::uint32_t>(std::stoul(std::string(s.substr(a, n)))); };
      if (Date::make(num(0, 4), num(5, 2), num(8, 2))) return 10;
    }
    return 0;
  }
  // Month first: m/d/yyyy with one separator kind.
  std::size_t i = 0;
  auto digits = [&](std::size_t min, std::size_t max) -> std::optional<std::uint32_t> {
    std::size_t start = i;
    while (i < s.size() && uni::is_ascii_digit(s[i]) && i - start < max) ++i;
    if (i - start < min) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(std::string(s.substr(start, i - start))));
  };
  auto month = digits(1, 2);
  if (!month || i >= s.size() || !is_sep(s[i])) return 0;
  char sep = s[i++];
  auto dd = digits(1, 2);
  if (!dd || i >= s.size() || s[i] != sep) return 0;
  ++i;
  auto year = digits(4, 4);
  if (!year || (i < s.size() && uni::is_ascii_digit(s[i]))) return 0;
  if (!Date::make(*year, *month, *dd)) return 0;
  return i;
}

std::set<std::string> word_set(std::string_view title) {
  std::set<std::string> words;
  auto norm = normalize_title(title);
  std::string_view rest = norm;
  while (!rest.empty()) {
    auto k = rest.find(' ');
    auto w = rest.substr(0, k);
    if (!w.empty()) words.emplace(w);
    if (k == std::string_view::npos) break;
    rest.remove_prefix(k + 1);
  }
  return words;
}

}  // namespace

std::string link_target(std::string_view inside) {
  inside = inside.substr(0, inside.find('|'));
  inside = inside.substr(0, inside.find('#'));
  return std::string(uni::trim(inside));
}

std::string plain_wikilinks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    auto open = text.find("[[");
    if (open == std::string_view::npos) break;
    auto close = text.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    std::size_t copy_end = open;
    if (copy_end > 0 && text[copy_end - 1] == '!') --copy_end;
    out.append(text.substr(0, copy_end));
    std::string_view inside = text.substr(open + 2, close - open - 2);
    if (auto bar = inside.rfind('|'); bar != std::string_view::npos)
      out.append(uni::trim(inside.substr(bar + 1)));
    else
      out.append(link_target(inside));
    text.remove_prefix(close + 2);
  }
  out.append(text);
  return out;
}

std::optional<std::string> wikilink_target(std::string_view value) {
  std::string_view t = uni::trim(uni::trim_char(uni::trim_char(uni::trim(value), '"'), '\''));
  if (auto open = t.find("[["); open != std::string_view::npos) {
    if (auto close = t.find("]]", open + 2); close != std::string_view::npos) {
      auto target = link_target(t.substr(open + 2, close - open - 2));
      if (target.empty()) return std::nullopt;
      return target;
    }
  }
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string clean_label(std::string_view label) {
  // Most labels hold no link, bold mark or back quote: nothing to copy then.
  const bool marked = label.find_first_of("[*`") != std::string_view::npos;
  std::string s = marked ? uni::remove_all(uni::remove_all(plain_wikilinks(label), "**"), "`") : std::string();
  std::string_view t = uni::trim(marked ? std::string_view(s) : label);
  while (!t.empty() && t.back() == ':') t.remove_suffix(1);
  return std::string(uni::trim(t));
}

bool is_cluster_label(std::string_view label) {
  std::string cleaned = clean_label(label);
  std::string_view t = without_trailing_parens(uni::trim(cleaned));
  std::string low = uni::lower(t);
  std::replace(low.begin(), low.end(), '-', ' ');
  std::replace(low.begin(), low.end(), '_', ' ');
  auto words = uni::split_ws(low);
  if (words.empty()) return false;
  if ((words[0] == "unknown" || words[0] == "unidentified") && words.size() > 1) words.erase(words.begin());
  if (words.size() >= 3) return false;
  if (words.size() == 1) {
    auto w = words[0];
    if (in(kWholeLabels, w)) return true;
    auto first_digit = std::find_if(w.begin(), w.end(), uni::is_ascii_digit);
    if (first_digit == w.end()) return false;
    auto head = w.substr(0, static_cast<std::size_t>(first_digit - w.begin()));
    auto num = w.substr(head.size());
    return in(kGluedHeads, head) && all_digits(num) && num.size() <= 3;
  }
  auto head = words[0];
  auto tail = words[1];
  if (head == "system" && tail == "audio") return true;
  if (!in(kSpacedHeads, head)) return false;
  if (all_digits(tail) && tail.size() <= 3) return true;
  return head != "s" && tail.size() == 1 && tail[0] >= 'a' && tail[0] <= 'z';
}

bool is_name_like(std::string_view label) {
  std::string cleaned = clean_label(label);
  std::string_view t = uni::trim(cleaned);
  if (t.empty()) return false;
  t = without_trailing_parens(t);
  if (t.empty()) return false;
  if (uni::char_count(t) > 40) return false;
  if (is_cluster_label(t)) return false;
  auto words = uni::split_ws(t);
  if (words.size() >= 5 || words.empty()) return false;
  if (!starts_name(t)) return false;
  if (!std::all_of(words.begin(), words.end(), name_word_ok)) return false;
  return !heading_or_reply(words);
}

bool names_no_one(std::string_view label) {
  const std::string cleaned = clean_label(label);
  const auto words = uni::split_ws(without_trailing_parens(uni::trim(cleaned)));
  return heading_or_reply(words) || std::any_of(words.begin(), words.end(), runs_past_a_name);
}

bool reads_as_phrase(std::string_view label) {
  const std::string cleaned = clean_label(label);
  const auto words = uni::split_ws(uni::trim(cleaned));
  if (words.empty()) return false;
  // A label typed all in lower case is how many a person writes a display
  // name («mara lind», «bell hooks»): such a label reads as a phrase only by
  // its words.
  constexpr std::size_t kMostWordsOfAName = 3;
  bool capital = false;
  for (std::size_t i = 0; i < cleaned.size() && !capital;) {
    const auto c = uni::at(cleaned, i);
    i += c.len;
    capital = c.valid && uni::is_upper(c.cp);
  }
  if (!capital && starts_in_lower_case(words[0]))
    return words.size() > kMostWordsOfAName || std::any_of(words.begin(), words.end(), listed_word);
  return std::any_of(words.begin() + 1, words.end(),
                     [](std::string_view w) { return starts_in_lower_case(w) && !lower_case_name_word(w); });
}

// «Lind, Mara», «van Dam, Pieter»: a name in directory order, the surname
// (one word after any particles) first. A speaker label only: a list of
// attendees is split at its commas before its names are judged.
bool is_directory_name(std::string_view label) {
  std::string cleaned = clean_label(label);
  std::string_view t = without_trailing_parens(uni::trim(cleaned));
  const auto comma = t.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view surname = uni::trim(t.substr(0, comma));
  const std::string_view given = uni::trim(t.substr(comma + 1));
  if (given.find(',') != std::string_view::npos || !is_name_like(given)) return false;
  const auto surname_words = uni::split_ws(surname);
  auto own = surname_words.begin();
  while (own != surname_words.end() && in(kNameParticles, uni::lower(*own))) ++own;
  return own + 1 == surname_words.end() && is_name_like(*own) &&
         surname_words.size() + uni::split_ws(given).size() < 5;
}

bool is_speaker(std::string_view label) {
  return is_cluster_label(label) || is_name_like(label) || is_directory_name(label);
}

std::string_view strip_leading_date(std::string_view text) {
  std::string_view s = uni::trim_start(text);
  if (s.empty()) return text;
  std::size_t end = leading_date_end(s);
  if (end == 0) return text;
  std::string_view rest = s.substr(end);
  if (!rest.empty() && uni::is_ascii_alnum(rest[0])) return text;
  while (!rest.empty()) {
    auto c = uni::at(rest, 0);
    if (!c.valid || !(uni::is_space(c.cp) || is_date_separator(c.cp))) break;
    rest.remove_prefix(c.len);
  }
  return rest;
}

std::string normalize_title(std::string_view title) {
  std::string plain = plain_wikilinks(title);
  std::string_view t = uni::trim_start(plain);
  if (t.size() >= 9 && uni::starts_with_icase_ascii(t, "meeting ")) {
    std::string_view after = t.substr(8);
    std::size_t n = 0, digits = 0;
    while (n < after.size() && (uni::is_ascii_digit(after[n]) || after[n] == '_')) {
      digits += uni::is_ascii_digit(after[n]) ? 1 : 0;
      ++n;
    }
    if (n > 0 && digits >= 6 && (n == after.size() || !uni::is_ascii_alnum(after[n])))
      t = uni::trim_start(after.substr(n));
  }
  t = uni::trim(strip_leading_date(t));
  if (uni::ends_with_icase_ascii(t, "(transcript)")) t = uni::trim_end(t.substr(0, t.size() - 12));
  std::string low = uni::lower(t);
  std::string out;
  for (std::size_t i = 0; i < low.size();) {
    auto c = uni::at(low, i);
    i += c.len;
    if (c.valid && uni::is_alnum(c.cp)) {
      uni::append(out, c.cp);
    } else if (c.valid && (c.cp == '\'' || c.cp == U'\u2019')) {
      continue;
    } else if (out.empty() || out.back() != ' ') {
      out.push_back(' ');
    }
  }
  return std::string(uni::trim(out));
}

bool is_generic_title(std::string_view title) {
  std::string_view t = uni::trim(title);
  if (auto dot = t.rfind('.'); dot != std::string_view::npos) {
    if (in(kTitleExtensions, qarn_support::ascii_lower(t.substr(dot + 1)))) t = t.substr(0, dot);
  }
  std::string norm = normalize_title(t);
  std::string kept;
  std::string_view rest = norm;
  while (true) {
    auto k = rest.find(' ');
    auto w = rest.substr(0, k);
    bool has_letter = false;
    for (std::size_t i = 0; i < w.size();) {
      auto c = uni::at(w, i);
      i += c.len;
      if (c.valid && uni::is_alpha(c.cp)) has_letter = true;
    }
    if (has_letter) {
      if (!kept.empty()) kept.push_back(' ');
      kept.append(w);
    }
    if (k == std::string_view::npos) break;
    rest.remove_prefix(k + 1);
  }
  return kept.empty() || in(kGenericTitles, kept);
}

double title_similarity(std::string_view a, std::string_view b) {
  auto wa = word_set(a);
  auto wb = word_set(b);
  if (wa.empty() || wb.empty()) return 0.0;
  std::size_t both = 0;
  for (const auto& w : wa) both += wb.count(w);
  std::size_t either = wa.size() + wb.size() - both;
  return static_cast<double>(both) / static_cast<double>(either);
}

}  // namespace qarn_import::labels
