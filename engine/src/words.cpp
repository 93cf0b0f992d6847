#include "corvane_engine/words.hpp"

#include <algorithm>

#include "qarn_support/utf8.hpp"

namespace corvane_engine::words {
namespace {

constexpr std::string_view kWordMark = "\u2581";

bool opens_word(std::string_view token) { return token.starts_with(kWordMark) || token.starts_with(' '); }

std::string_view without_marks(std::string_view token) {
  for (;;) {
    if (token.starts_with(kWordMark)) token.remove_prefix(kWordMark.size());
    else if (token.starts_with(' ')) token.remove_prefix(1);
    else return token;
  }
}

bool blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = qarn_support::next_code_point(text, pos);
    if (!qarn_support::is_white_space(cp)) return false;
  }
  return true;
}

}  // namespace

std::vector<qarn_engine_proto::Word> group(const std::vector<std::string>& tokens,
                                           const std::vector<asr::TokenSpan>& spans) {
  std::vector<qarn_engine_proto::Word> words;
  const std::size_t n = std::min(tokens.size(), spans.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& span = spans[i];
    const std::string_view text = without_marks(tokens[i]);
    // A chunk that starts inside a spoken word still opens a word with its tail.
    if (i == 0 || opens_word(tokens[i])) {
      words.push_back({std::string(text), span.start_ms, std::max(span.start_ms, span.end_ms), std::nullopt});
    } else {
      auto& word = words.back();
      word.text += text;
      word.end_ms = std::max(word.end_ms, span.end_ms);
    }
  }
  std::erase_if(words, [](const auto& w) { return blank(w.text); });
  return words;
}

}  // namespace corvane_engine::words
