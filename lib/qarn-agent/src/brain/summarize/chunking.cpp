#include "qarn_agent/brain/summarize/chunking.hpp"

#include <algorithm>
#include <limits>

#include "qarn_agent/brain/summarize/prompts.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::summarize {
namespace {

constexpr std::uint64_t kCharsPerToken = 4;
constexpr std::uint64_t kMinBudgetChars = 2000;
// A piece of a long turn holds at least this much text however small the
// budget, so a turn is never cut into single letters.
constexpr std::uint64_t kMinPieceChars = 32;

std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::uint64_t line_size(const TurnLine& line) { return qarn_core::char_count(turn_line(line)) + 1; }

// The text's words packed into pieces of at most `room` characters; a word
// longer than that is cut into pieces of exactly `room`.
std::vector<std::string> split_text(std::string_view text, std::uint64_t room) {
  std::vector<std::string> pieces;
  std::string current;
  std::uint64_t current_chars = 0;
  const auto close = [&] {
    if (!current.empty()) pieces.push_back(std::move(current));
    current.clear();
    current_chars = 0;
  };
  for (std::string_view word : qarn_support::split_space(text)) {
    const std::uint64_t word_chars = qarn_core::char_count(word);
    if (word_chars > room) {
      close();
      while (!word.empty()) {
        const std::string_view piece = qarn_support::first_chars(word, room);
        pieces.emplace_back(piece);
        word.remove_prefix(piece.size());
      }
      continue;
    }
    const std::uint64_t joined = current.empty() ? word_chars : current_chars + 1 + word_chars;
    if (joined > room) {
      close();
      current = std::string(word);
      current_chars = word_chars;
    } else {
      if (!current.empty()) current += ' ';
      current += word;
      current_chars = joined;
    }
  }
  close();
  return pieces;
}

std::vector<TurnLine> split_turn(const TurnLine& line, std::uint64_t budget) {
  const std::uint64_t lead = qarn_core::char_count(turn_line({line.speaker, "", line.at_ms}));
  const std::uint64_t room = std::max(minus(budget, lead + 1), kMinPieceChars);
  std::vector<TurnLine> out;
  for (auto& piece : split_text(line.text, room)) out.push_back(TurnLine{line.speaker, std::move(piece), line.at_ms});
  return out;
}

}  // namespace

std::uint64_t token_estimate(std::string_view text) {
  return (qarn_core::char_count(text) + kCharsPerToken - 1) / kCharsPerToken;
}

std::uint64_t budget_chars(std::uint64_t context_tokens, std::uint32_t reply_tokens, std::uint64_t overhead_tokens) {
  const std::uint64_t room = minus(minus(minus(context_tokens, reply_tokens), overhead_tokens), context_tokens / 10);
  if (room > std::numeric_limits<std::uint64_t>::max() / kCharsPerToken) return std::numeric_limits<std::uint64_t>::max();
  return std::max(room * kCharsPerToken, kMinBudgetChars);
}

std::uint64_t chunk_chars(std::uint64_t context_tokens, std::uint32_t reply_tokens, const SummarizeInput& input) {
  // Part 99 of 99 stands for the longest part line any meeting gets.
  const std::uint64_t overhead = token_estimate(system_prompt(input.summary_template)) +
                                 token_estimate(user_prompt(input, PartOf{99, 99}, {})) +
                                 token_estimate(no_tools_addition());
  return budget_chars(context_tokens, reply_tokens, overhead);
}

std::vector<std::vector<TurnLine>> chunk_turns(const std::vector<TurnLine>& lines, std::uint64_t budget) {
  budget = std::max<std::uint64_t>(budget, 1);
  std::vector<std::vector<TurnLine>> parts;
  std::vector<TurnLine> current;
  std::uint64_t current_size = 0;
  const auto add = [&](TurnLine line) {
    const std::uint64_t size = line_size(line);
    if (!current.empty() && current_size + size > budget) {
      parts.push_back(std::move(current));
      current.clear();
      current_size = 0;
    }
    current_size += size;
    current.push_back(std::move(line));
  };
  for (const auto& line : lines) {
    if (line_size(line) <= budget) {
      add(line);
    } else {
      for (auto& piece : split_turn(line, budget)) add(std::move(piece));
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

}  // namespace qarn_agent::brain::summarize
