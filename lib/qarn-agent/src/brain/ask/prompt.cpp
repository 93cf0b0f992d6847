// Ask's prompt and the cost of its sources.
#include "qarn_agent/brain/ask/prompt.hpp"

#include <fmt/format.h>

#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace {

namespace uni = qarn_import::uni;

constexpr std::string_view kOpenTag = "<sources>";
constexpr std::string_view kCloseTag = "</sources>";
constexpr std::string_view kTagName = "sources";

// ", yyyy-mm-dd" for a source of a meeting with a start; else nothing.
std::string date_part(const Source& source) {
  if (source.started_at <= 0 || source.meeting_id.empty()) return {};
  return ", " + summarize::date_local(source.started_at);
}

std::string label(const Source& source) {
  const std::string title = one_line(source.title);
  switch (source.kind) {
    case SourceKind::Excerpt:
      return fmt::format("Transcript of \"{}\"{}, from {}", title, date_part(source),
                         markdown::clock_text(source.at_ms));
    case SourceKind::Summary:
      return fmt::format("Summary of \"{}\"{}", title, date_part(source));
    case SourceKind::AboutPerson:
      return "What Orvek knows about " + title;
    case SourceKind::FollowUps:
      if (source.meeting_id.empty()) return "Open follow-ups with no meeting";
      return fmt::format("Open follow-ups from \"{}\"{}", title, date_part(source));
  }
  return title;
}

// Every "<" that opens a sources tag becomes "(".
std::string defuse_tags(std::string block) {
  for (std::size_t at = block.find('<'); at != std::string::npos; at = block.find('<', at + 1)) {
    std::size_t name = at + 1;
    if (name < block.size() && block[name] == '/') ++name;
    if (uni::starts_with_icase_ascii(std::string_view(block).substr(name), kTagName)) block[at] = '(';
  }
  return block;
}

std::string numbered_block(const Source& source, std::uint64_t num) {
  return defuse_tags(fmt::format("[{}] {}\n{}", num, label(source), source.text));
}

std::uint64_t minus(std::uint64_t from, std::uint64_t take) { return from > take ? from - take : 0; }

}  // namespace

Prompt build_prompt(std::string_view question, const std::vector<Source>& sources) {
  std::string user(kOpenTag);
  user += '\n';
  for (const auto& source : sources) {
    user += source_block(source);
    user += "\n\n";
  }
  user += kCloseTag;
  user += "\n\nQuestion: ";
  user += uni::trim(question);
  return Prompt{std::string(kSystemPrompt), std::move(user)};
}

std::string source_block(const Source& source) { return numbered_block(source, source.num); }

std::uint64_t estimate_tokens(std::string_view text) { return (uni::char_count(text) + 3) / 4; }

// Measured before numbering, so a source costs the same wherever it lands.
std::uint64_t cost(const Source& source) { return estimate_tokens(numbered_block(source, 0)) + 1; }

std::uint64_t question_budget(const TokenBudget& sizes, std::string_view question) {
  std::uint64_t budget = minus(sizes.context_tokens, sizes.reply_tokens);
  budget = minus(budget, kPromptTokens);
  return minus(budget, estimate_tokens(question));
}

}  // namespace qarn_agent::brain::ask
