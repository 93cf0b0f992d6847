// Reading the model's reply to an Ask question: the reply cleaned of a
// thinking block and em dashes, its citation markers checked against the
// sources (times such as [9:40] turned into the one source that holds that
// moment), and the cited sources as citations that point at meetings and
// moments. Also the records the Ask command answers with. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/ask/sources.hpp"

namespace qarn_agent::brain::ask {

inline constexpr std::string_view kNotFoundAnswer = "I could not find anything about that in your meetings.";
inline constexpr std::string_view kEmptyAnswerReason = "it sent back an empty answer";
inline constexpr std::size_t kSnippetChars = 200;

struct AskCitation {
  std::uint64_t n = 0;
  std::string meeting_id;  // empty for a source of no meeting
  std::string title;
  std::int64_t started_at = 0;
  std::uint64_t ms = 0;  // where the source begins in the meeting
  std::string snippet;
  friend bool operator==(const AskCitation&, const AskCitation&) = default;
};

struct AskAnswer {
  std::string answer;
  std::vector<AskCitation> citations;  // in order of first citation
  friend bool operator==(const AskAnswer&, const AskAnswer&) = default;
};

// Why Ask gives no answer; `message` is the sentence the user sees.
class AskError {
 public:
  enum class Kind { Declined, Chat };

  static AskError declined() { return AskError(Kind::Declined, {}); }
  static AskError chat(std::string reason) { return AskError(Kind::Chat, std::move(reason)); }

  Kind kind() const { return kind_; }
  const std::string& reason() const { return reason_; }
  std::string message() const;

 private:
  AskError(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_;
  std::string reason_;
};

// The answer when no source was found: the fixed sentence, no citations.
AskAnswer not_found();

// Leading thinking block dropped (only when closed), trailing white space of
// each line dropped, " — " and " ― " made ", " and other such dashes "-",
// the whole trimmed. May be empty.
std::string clean_answer(std::string_view reply);

// The answer with its citation markers checked against `sources`: numbers
// of no source dropped, repeats folded, a time held by exactly one source
// turned into its number; and the cited sources.
AskAnswer parse_citations(std::string_view answer, const std::vector<Source>& sources);

// "m:ss" or "h:mm:ss" (1 to 3 digits a field, later fields below 60) as
// milliseconds.
std::optional<std::uint64_t> stamp_ms(std::string_view text);

// A one-line preview of at most 200 characters: headings, bullets, quote
// marks and leading time stamps left out.
std::string snippet(std::string_view text);

// {"answer", "citations": [{"n", "meetingId", "title", "startedAt", "ms",
// "snippet"}]} in that order.
nlohmann::ordered_json to_json(const AskAnswer& answer);

}  // namespace qarn_agent::brain::ask
