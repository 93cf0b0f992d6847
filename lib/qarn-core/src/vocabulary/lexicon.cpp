#include "qarn_core/vocabulary/lexicon.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_core/vocabulary/double_metaphone.hpp"

namespace qarn_core::lexicon {
namespace {

// Runs of up to this many words are matched against terms.
constexpr std::size_t kMaxTermWords = 3;
// Terms with more letters than this may match by sound.
constexpr std::size_t kSoundAlikeMinLetters = 6;
// Terms this short match by sound only one edit away and with the same first
// letter: short names have too many near neighbours otherwise.
constexpr std::size_t kShortTermLetters = 7;
constexpr double kMaxScore = 0.34;

// Words that never match by sound and never become terms: everyday English,
// and words common in the names and products users talk about, which would
// otherwise pull ordinary speech toward a vocabulary entry.
constexpr auto kPlainEnglish = std::to_array<std::string_view>({
    "a",        "about",    "after",   "all",     "also",     "an",      "and",    "any",     "as",
    "at",       "back",     "be",      "because", "but",      "by",      "can",    "come",    "could",
    "day",      "do",       "even",    "first",   "for",      "from",    "get",    "give",    "go",
    "good",     "have",     "he",      "her",     "him",      "his",     "how",    "i",       "if",
    "in",       "into",     "it",      "its",     "just",     "know",    "like",   "look",    "make",
    "me",       "most",     "my",      "new",     "no",       "not",     "now",    "of",      "on",
    "one",      "only",     "or",      "other",   "our",      "out",     "over",   "people",  "say",
    "see",      "she",      "so",      "some",    "take",     "than",    "that",   "the",     "their",
    "them",     "then",     "there",   "these",   "they",     "think",   "this",   "time",    "to",
    "two",      "up",       "us",      "use",     "want",     "way",     "we",     "well",    "what",
    "when",     "which",    "who",     "will",    "with",     "work",    "would",  "year",    "you",
    "your",     "bosch",    "center",  "centre",  "hid",      "mercury", "milestone", "security", "workday",
    "access",   "alarm",    "badge",   "building", "camera",  "card",    "cloud",  "control", "core",
    "desk",     "door",     "edge",    "fire",    "floor",    "gate",    "guard",  "hide",    "home",
    "house",    "key",      "light",   "line",    "lock",     "network", "office", "panel",   "point",
    "power",    "reader",   "room",    "server",  "signal",   "site",    "station", "switch", "system",
    "vault",    "watch",    "weekday", "weekend", "today",    "tomorrow", "anchor", "apex",   "beacon",
    "bridge",   "echo",     "focus",   "harbor",  "matrix",   "nova",    "orbit",  "pulse",   "sentinel",
    "shield",   "spark",    "summit",  "vision",  "amber",    "april",   "art",    "august",  "baker",
    "bill",     "bishop",   "black",   "brown",   "chase",    "cook",    "dawn",   "dean",    "drew",
    "faith",    "fall",     "fisher",  "frank",   "gene",     "gold",    "grace",  "grant",   "gray",
    "green",    "grey",     "hazel",   "hill",    "hope",     "hunter",  "iris",   "ivy",     "jack",
    "jade",     "joy",      "june",    "king",    "lily",     "mark",    "mars",   "may",     "miles",
    "pat",      "page",     "price",   "queen",   "ray",      "reed",    "rice",   "rich",    "rock",
    "rose",     "ruby",     "saturn",  "silver",  "spring",   "stone",   "summer", "venus",   "violet",
    "wade",     "white",    "winter",  "wood",    "young",
});
static_assert(kPlainEnglish.size() == 230);

struct DefaultPair {
  std::string_view heard;
  std::string_view term;
};
constexpr std::array<DefaultPair, 11> kDefaultMishearings = {{
    {"a vigil on", "Avigilon"},
    {"a vigil", "Avigilon"},
    {"lend el", "Lenel"},
    {"on guard", "OnGuard"},
    {"data conduit", "DataConduit"},
    {"han wha", "Hanwha"},
    {"hanwa", "Hanwha"},
    {"datacon do it", "DataConduit"},
    {"datacon to it", "DataConduit"},
    {"datacon", "DataConduit"},
    {"linel", "Lenel"},
}};

bool is_alnum(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Calls `each(character, byte offset, byte offset after it)` for every
// character of a UTF-8 text; a malformed sequence reads as a negative value.
template <class F>
void for_each_char(std::string_view text, F each) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, n, c);
    each(c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i));
  }
}

// Byte range [first, last) from the first to the end of the last
// alphanumeric character; first == last == size when there is none.
std::pair<std::size_t, std::size_t> alnum_range(std::string_view word) {
  std::size_t first = word.size();
  std::size_t last = word.size();
  bool seen = false;
  for_each_char(word, [&](UChar32 c, std::size_t begin, std::size_t end) {
    if (!is_alnum(c)) return;
    if (!seen) first = begin;
    seen = true;
    last = end;
  });
  return {first, last};
}

std::u32string lower_char(UChar32 c) {
  std::u32string out;
  icu::UnicodeString lowered(c);
  lowered.toLower(icu::Locale::getRoot());
  for (std::int32_t i = 0; i < lowered.length();) {
    UChar32 l = lowered.char32At(i);
    out += static_cast<char32_t>(l);
    i += U16_LENGTH(l);
  }
  return out;
}

// The ASCII spelling of a lower-case character; none when it has none.
std::optional<std::string_view> transliterate(char32_t c) {
  static const std::array<std::pair<std::u32string_view, std::string_view>, 19> kTable = {{
      {U"ß", "ss"},
      {U"àáâãäåāăą", "a"},
      {U"æ", "ae"},
      {U"çćč", "c"},
      {U"ðďđ", "d"},
      {U"èéêëēėęě", "e"},
      {U"ğ", "g"},
      {U"ìíîïīįı", "i"},
      {U"ł", "l"},
      {U"ñńň", "n"},
      {U"òóôõöøōő", "o"},
      {U"œ", "oe"},
      {U"ř", "r"},
      {U"śşš", "s"},
      {U"ť", "t"},
      {U"þ", "th"},
      {U"ùúûüūůű", "u"},
      {U"ýÿ", "y"},
      {U"źżž", "z"},
  }};
  if (c < 0x80) return std::nullopt;
  for (const auto& [chars, spelling] : kTable)
    if (chars.find(c) != chars.npos) return spelling;
  return std::nullopt;
}

const std::unordered_set<std::string_view>& plain_english() {
  static const std::unordered_set<std::string_view> words(kPlainEnglish.begin(), kPlainEnglish.end());
  return words;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::string spaced(std::string_view text) {
  std::string out;
  for (auto word : split_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A possessive term only fits a run that ends in a possessive.
bool possessive_fits(bool wanted, bool heard) { return !wanted || heard; }

void replace_run(std::vector<Slot>& slots, std::size_t start, std::size_t n, std::string_view replacement) {
  Slot fixed{merge(slots, start, n, replacement), true};
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(start + 1),
              slots.begin() + static_cast<std::ptrdiff_t>(start + n));
  slots[start] = std::move(fixed);
}

}  // namespace

// ---- Text operations --------------------------------------------------------

WordParts split_word(std::string_view word) {
  auto [first, last] = alnum_range(word);
  WordParts parts;
  parts.prefix = word.substr(0, first);
  parts.core = word.substr(first, last - first);
  parts.suffix = word.substr(last);
  // The core ends in an alphanumeric character, so an ending "'s" is whole.
  for (std::string_view quote : {std::string_view("'"), std::string_view("\u2019")}) {
    const std::size_t ending = quote.size() + 1;
    if (parts.core.size() <= ending) continue;
    auto tail = parts.core.substr(parts.core.size() - ending);
    if (tail.starts_with(quote) && (tail.back() == 's' || tail.back() == 'S')) {
      parts.possessive = tail;
      parts.core.remove_suffix(ending);
      break;
    }
  }
  return parts;
}

std::string_view core_of(std::string_view word) {
  auto [first, last] = alnum_range(word);
  return word.substr(first, last - first);
}

std::u32string flatten(std::string_view text) {
  std::u32string out;
  for_each_char(text, [&](UChar32 c, std::size_t, std::size_t) {
    if (is_alnum(c)) out += lower_char(c);
  });
  return out;
}

std::vector<std::string> stems(std::string_view text) {
  std::vector<std::string> out;
  for (auto word : split_space(text)) {
    auto core = core_of(word);
    if (!core.empty()) out.push_back(unicode_lower(core));
  }
  return out;
}

std::pair<std::string, bool> without_possessive(std::string_view text) {
  auto words = split_space(text);
  if (words.empty()) return {std::string(), false};
  auto parts = split_word(words.back());
  std::string out;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    out += words[i];
    out += ' ';
  }
  out += parts.prefix;
  out += parts.core;
  out += parts.suffix;
  return {std::move(out), !parts.possessive.empty()};
}

bool is_plain_english(std::string_view text) {
  auto words = split_space(text);
  if (words.empty()) return false;
  return std::ranges::all_of(words, [](std::string_view w) {
    return plain_english().contains(unicode_lower(core_of(w)));
  });
}

std::optional<std::pair<std::string, std::string>> phonetic_parts(std::string_view text) {
  std::string letters;
  for (char32_t c : flatten(text)) {
    if (c < 0x80) {
      letters += static_cast<char>(c);
      continue;
    }
    auto spelling = transliterate(c);
    if (!spelling) return std::nullopt;
    letters += *spelling;
  }
  auto code = double_metaphone(letters);
  if (code.empty()) return std::nullopt;
  return std::pair{std::move(letters), std::move(code)};
}

std::optional<std::pair<std::vector<std::string>, bool>> ngram_cores(const std::vector<Slot>& slots,
                                                                     std::size_t start, std::size_t n) {
  std::vector<std::string> cores;
  bool possessive = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Slot& slot = slots[start + i];
    if (slot.fixed) return std::nullopt;
    auto parts = split_word(slot.word.text);
    if (parts.core.empty()) return std::nullopt;
    if (i > 0 && !parts.prefix.empty()) return std::nullopt;
    if (i + 1 < n && (!parts.possessive.empty() || !parts.suffix.empty())) return std::nullopt;
    cores.push_back(unicode_lower(parts.core));
    possessive = !parts.possessive.empty();
  }
  return std::pair{std::move(cores), possessive};
}

Word merge(const std::vector<Slot>& slots, std::size_t start, std::size_t n, std::string_view replacement) {
  const Word& first = slots[start].word;
  const Word& last = slots[start + n - 1].word;
  auto head = split_word(first.text);
  auto tail = split_word(last.text);
  Word out;
  out.text = std::string(head.prefix) + std::string(replacement) + ascii_lower(tail.possessive) +
             std::string(tail.suffix);
  out.start_ms = first.start_ms;
  out.end_ms = last.end_ms;
  for (std::size_t i = start; i < start + n; ++i) {
    const auto& conf = slots[i].word.conf;
    if (conf && (!out.conf || *conf < *out.conf)) out.conf = conf;
  }
  return out;
}

// ---- Building ---------------------------------------------------------------

std::vector<MishearingPair> default_mishearings_for(const std::vector<std::string>& vocabulary) {
  std::unordered_set<std::string> wanted;
  for (const auto& entry : vocabulary) wanted.insert(unicode_lower(spaced(entry)));
  std::vector<MishearingPair> out;
  for (const auto& pair : kDefaultMishearings)
    if (wanted.contains(unicode_lower(spaced(pair.term)))) out.emplace_back(pair.heard, pair.term);
  return out;
}

Lexicon::Lexicon(const std::vector<std::string>& vocabulary, const std::vector<MishearingPair>& mishearings) {
  for (const auto& entry : vocabulary) {
    auto form = spaced(entry);
    if (flatten(form).empty() || is_plain_english(form)) continue;
    hot_words_.push_back(form);
    Term term;
    std::tie(term.text, term.possessive) = without_possessive(form);
    term.key = join(stems(term.text));
    if (auto parts = phonetic_parts(term.text)) std::tie(term.letters, term.code) = std::move(*parts);
    term.word_count = split_space(term.text).size();
    term.sound_alike = term.letters.size() >= kSoundAlikeMinLetters && !term.code.empty();
    terms_.push_back(std::move(term));
  }
  for (const auto& [misheard, replacement] : mishearings) {
    auto [base, possessive] = without_possessive(misheard);
    Mishearing m{stems(base), std::string(trim(replacement)), possessive};
    if (possessive) m.replacement = without_possessive(m.replacement).first;
    if (m.heard.empty() || m.replacement.empty()) continue;
    mishearings_.push_back(std::move(m));
  }
}

// ---- Correcting -------------------------------------------------------------

std::optional<double> Lexicon::match_term(const Term& term, std::string_view letters, std::string_view code) {
  if (!term.sound_alike || term.code != code || letters.empty()) return std::nullopt;
  auto distance = edit_distance(letters, term.letters);
  if (term.letters.size() <= kShortTermLetters && (distance > 1 || letters.front() != term.letters.front()))
    return std::nullopt;
  double score = static_cast<double>(distance) / static_cast<double>(std::max(letters.size(), term.letters.size()));
  if (score > kMaxScore) return std::nullopt;
  return score;
}

void Lexicon::correct(std::vector<Word>& words) const {
  if (words.empty() || (terms_.empty() && mishearings_.empty())) return;
  std::vector<Slot> slots;
  slots.reserve(words.size());
  for (auto& w : words) slots.push_back(Slot{std::move(w), false});
  if (!mishearings_.empty()) fix_mishearings(slots);
  fix_terms(slots);
  words.clear();
  for (auto& s : slots) words.push_back(std::move(s.word));
}

void Lexicon::fix_mishearings(std::vector<Slot>& slots) const {
  std::size_t longest = 0;
  for (const auto& m : mishearings_) longest = std::max(longest, m.heard.size());
  for (std::size_t n = longest; n >= 1; --n) {
    for (std::size_t s = 0; s + n <= slots.size(); ++s) {
      auto run = ngram_cores(slots, s, n);
      if (!run) continue;
      const auto& [cores, possessive] = *run;
      auto found = std::ranges::find_if(mishearings_, [&](const Mishearing& m) {
        return m.heard == cores && possessive_fits(m.possessive, possessive);
      });
      if (found != mishearings_.end()) replace_run(slots, s, n, found->replacement);
    }
  }
}

void Lexicon::fix_terms(std::vector<Slot>& slots) const {
  for (std::size_t n = kMaxTermWords; n >= 1; --n) {
    for (std::size_t v = 0; v + n <= slots.size(); ++v) {
      auto run = ngram_cores(slots, v, n);
      if (!run) continue;
      if (const Term* term = find_term(run->first, run->second)) replace_run(slots, v, n, term->text);
    }
  }
}

// Exact spelling first; then, unless the run is everyday English, the
// closest term of the same length in words that sounds alike.
const Term* Lexicon::find_term(const std::vector<std::string>& cores, bool possessive) const {
  auto joined = join(cores);
  for (const auto& term : terms_)
    if (term.key == joined && possessive_fits(term.possessive, possessive)) return &term;
  if (is_plain_english(joined)) return nullptr;
  auto heard = phonetic_parts(joined);
  if (!heard) return nullptr;
  const Term* best = nullptr;
  double best_score = 0;
  for (const auto& term : terms_) {
    if (term.word_count != cores.size() || !possessive_fits(term.possessive, possessive)) continue;
    auto score = match_term(term, heard->first, heard->second);
    if (score && (!best || *score < best_score)) {
      best = &term;
      best_score = *score;
    }
  }
  return best;
}

}  // namespace qarn_core::lexicon
