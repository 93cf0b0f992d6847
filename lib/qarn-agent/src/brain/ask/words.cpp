// Words, keywords, scores and the two text functions of Ask.
#include "qarn_agent/brain/ask/words.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "qarn_core/text/analyzer.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::ask {
namespace {

namespace uni = qarn_import::uni;

std::unordered_set<std::string_view> word_set(std::string_view list) {
  std::unordered_set<std::string_view> out;
  for (const auto word : uni::split_ws(list)) out.insert(word);
  return out;
}

// Whether a character belongs to a word as its letters and digits do: a
// mark right after a letter does too (Thai and Devanagari write vowels and
// tones so). `after_letter` follows along.
bool in_word(char32_t c, bool& after_letter) {
  const bool kept_mark = after_letter && uni::is_mark(c);
  const bool letter = uni::is_alnum(c);
  after_letter = kept_mark || letter;
  return letter || kept_mark;
}

// Calls `on_piece(piece, ascii)` with each run of letters and digits.
// ASCII is tested byte by byte: every summary of the library is scored for
// a question, and most of their text is ASCII.
template <class F>
void each_piece(std::string_view text, F&& on_piece) {
  std::size_t start = 0;
  std::size_t i = 0;
  bool ascii = true;
  bool after_letter = false;
  const auto close = [&](std::size_t end, std::size_t next) {
    if (end > start) on_piece(text.substr(start, end - start), ascii);
    start = next;
    ascii = true;
  };
  while (i < text.size()) {
    const auto byte = text[i];
    if (static_cast<unsigned char>(byte) < 0x80) {
      if (!uni::is_ascii_alnum(byte)) close(i, i + 1);
      after_letter = false;
      ++i;
      continue;
    }
    const auto c = uni::at(text, i);
    if (!c.valid || !in_word(c.cp, after_letter)) {
      after_letter = false;
      close(i, i + c.len);
    } else {
      ascii = false;
    }
    i += c.len;
  }
  close(i, i);
}

// Calls `on_word` with each word of the text as the transcript index holds
// it (a Han, Kana or Hangul run as its letters and letter pairs); the view
// holds only until the next call.
template <class F>
void each_word(std::string_view text, F&& on_word) {
  qarn_core::thread_analyzer().each_word(text, qarn_core::Analysis::Index,
                                         [&](const qarn_core::AnalyzedWord& word) { on_word(word.folded); });
}

}  // namespace

bool is_stop_word(std::string_view word) {
  static const auto set = word_set(STOP_WORDS);
  return set.contains(word);
}

bool is_follow_up_word(std::string_view word) {
  static const auto set = word_set(FOLLOW_UP_WORDS);
  return set.contains(word);
}

std::vector<std::string_view> alnum_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  each_piece(text, [&](std::string_view piece, bool) { out.push_back(piece); });
  return out;
}

std::string lower_word(std::string_view piece) {
  const std::string lowered = uni::lower(piece);
  std::string out;
  out.reserve(lowered.size());
  bool after_letter = false;
  for (std::size_t i = 0; i < lowered.size();) {
    const auto c = uni::at(lowered, i);
    if (c.valid && in_word(c.cp, after_letter)) out.append(lowered, i, c.len);
    i += c.len;
  }
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  each_word(text, [&](std::string_view word) { out.emplace_back(word); });
  return out;
}

namespace {

// The question's words as the transcript index is asked for them: a Han,
// Kana or Hangul run as its letter pairs (a word of two letters, the
// commonest, is one of them; a longer one is found by its pairs).
std::vector<std::string> question_words(std::string_view question) {
  std::vector<std::string> out;
  qarn_core::thread_analyzer().each_word(question, qarn_core::Analysis::Query,
                                         [&](const qarn_core::AnalyzedWord& word) { out.emplace_back(word.folded); });
  return out;
}

}  // namespace

std::vector<std::string> keywords(std::string_view question) {
  std::vector<std::string> kept;
  for (auto& word : question_words(question)) {
    if (kept.size() == kMaxKeywords) break;
    if (uni::char_count(word) < kMinKeywordChars || is_stop_word(word)) continue;
    if (std::ranges::find(kept, word) != kept.end()) continue;
    kept.push_back(std::move(word));
  }
  return kept;
}

std::uint64_t score(std::string_view text, const std::vector<std::string>& keywords) {
  return score({text}, keywords);
}

std::uint64_t score(std::initializer_list<std::string_view> texts, const std::vector<std::string>& keywords) {
  if (keywords.empty()) return 0;
  std::unordered_map<std::string_view, std::uint64_t> counts;
  for (const auto& keyword : keywords) counts.emplace(keyword, 0);
  std::uint64_t found = 0;
  std::uint64_t total = 0;
  for (const auto text : texts) {
    each_word(text, [&](std::string_view word) {
      const auto it = counts.find(word);
      if (it == counts.end()) return;
      if (it->second++ == 0) ++found;
      ++total;
    });
  }
  return found * 1000 + std::min<std::uint64_t>(total, 999);
}

std::optional<std::string> fts_any(const std::vector<std::string>& keywords) {
  if (keywords.empty()) return std::nullopt;
  std::string out;
  for (const auto& keyword : keywords) {
    if (!out.empty()) out += " OR ";
    out += '"';
    out += uni::replace_all(keyword, "\"", "\"\"");
    out += '"';
  }
  return out;
}

std::string clip(std::string_view text, std::size_t max) {
  if (uni::char_count(text) <= max) return std::string(text);
  const std::size_t keep = max < 3 ? 0 : max - 3;
  std::size_t end = 0;
  for (std::size_t n = 0; n < keep && end < text.size(); ++n) end += uni::at(text, end).len;
  std::string_view prefix = text.substr(0, end);
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < prefix.size();) {
    const auto c = uni::at(prefix, i);
    if (c.valid && uni::is_space(c.cp)) last_space = i;
    i += c.len;
  }
  // A cut in the first half would throw away too much of the text.
  if (last_space != std::string_view::npos && last_space * 2 > prefix.size()) prefix = prefix.substr(0, last_space);
  return std::string(uni::trim_end(prefix)) + "...";
}

}  // namespace qarn_agent::brain::ask
