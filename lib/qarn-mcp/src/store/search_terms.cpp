#include "qarn_mcp/store/search_terms.hpp"

#include <algorithm>

#include "qarn_core/text/analyzer.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_mcp::store::meetings {
namespace {

constexpr std::size_t kWindowWords = 14;
constexpr std::size_t kWordsBeforeMatch = 4;
constexpr std::string_view kMark = "**";
constexpr std::string_view kCut = "...";

bool occurs_at(const std::vector<Word>& text, std::size_t at, const TermGroup& group) {
  if (at + group.size() > text.size()) return false;
  for (std::size_t i = 0; i < group.size(); ++i)
    if (text[at + i].lower != group[i]) return false;
  return true;
}

}  // namespace

std::vector<Word> words(std::string_view text) {
  std::vector<Word> out;
  qarn_core::thread_analyzer().each_word(text, qarn_core::Analysis::Letters, [&](const qarn_core::AnalyzedWord& word) {
    out.push_back({word.start, word.end, std::string(word.folded)});
  });
  return out;
}

std::vector<TermGroup> word_terms(std::string_view query) {
  std::vector<TermGroup> groups;
  for (std::string_view piece : qarn_support::split_space(query)) {
    TermGroup group;
    for (auto& word : words(piece)) group.push_back(std::move(word.lower));
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

std::string clean(std::string_view text) {
  std::string unmarked;
  unmarked.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t mark = std::min(text.find(kMark, pos), text.size());
    unmarked.append(text.substr(pos, mark - pos));
    pos = mark == text.size() ? mark : mark + kMark.size();
  }
  // Runs of white space become one blank, none at either end.
  std::string out;
  out.reserve(unmarked.size());
  bool blank_pending = false;
  for (std::size_t pos = 0; pos < unmarked.size();) {
    const std::size_t at = pos;
    const auto byte = static_cast<unsigned char>(unmarked[pos]);
    char32_t cp = byte;
    if (byte < 0x80) {
      ++pos;
    } else {
      cp = qarn_support::next_code_point(unmarked, pos);
    }
    if (cp != qarn_support::kInvalidCodePoint && qarn_support::is_white_space(cp)) {
      blank_pending = !out.empty();
      continue;
    }
    if (blank_pending) out += ' ';
    blank_pending = false;
    out.append(unmarked, at, pos - at);
  }
  return out;
}

std::optional<std::vector<Span>> find_terms(std::string_view cleaned, const std::vector<TermGroup>& groups) {
  const auto text = words(cleaned);
  std::vector<Span> spans;
  for (const auto& group : groups) {
    bool found = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (!occurs_at(text, at, group)) continue;
      found = true;
      spans.push_back({text[at].start, text[at + group.size() - 1].end});
    }
    if (!found) return std::nullopt;
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  std::vector<Span> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, span.end);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

std::string bold(std::string_view text, const std::vector<Span>& spans) {
  std::string out;
  std::size_t done = 0;
  for (const auto& span : spans) {
    out.append(text.substr(done, span.start - done));
    out.append(kMark);
    out.append(text.substr(span.start, span.end - span.start));
    out.append(kMark);
    done = span.end;
  }
  out.append(text.substr(done));
  return out;
}

std::string excerpt(std::string_view cleaned, const std::vector<Span>& spans) {
  // The cleaned text's words are separated by single blanks.
  std::vector<Span> blank_words;
  for (std::size_t start = 0; start <= cleaned.size();) {
    const std::size_t blank = std::min(cleaned.find(' ', start), cleaned.size());
    blank_words.push_back({start, blank});
    start = blank + 1;
  }
  const std::size_t first_match = spans.front().start;
  std::size_t holder = 0;
  while (holder + 1 < blank_words.size() && blank_words[holder].end < first_match) ++holder;
  const std::size_t first = holder > kWordsBeforeMatch ? holder - kWordsBeforeMatch : 0;
  const std::size_t last = std::min(first + kWindowWords, blank_words.size());
  const Span window{blank_words[first].start, blank_words[last - 1].end};

  std::vector<Span> inside;
  for (const auto& span : spans)
    if (span.start >= window.start && span.end <= window.end)
      inside.push_back({span.start - window.start, span.end - window.start});
  std::string out;
  if (first > 0) out += kCut;
  out += bold(cleaned.substr(window.start, window.end - window.start), inside);
  if (last < blank_words.size()) out += kCut;
  return out;
}

}  // namespace qarn_mcp::store::meetings
