// The argument records of the meeting tools, as `parse` reads them, and the
// check of the one list whose elements are checked before the tool runs.
// Texts arrive untrimmed; the handlers trim them and hold them to their
// limits. An optional field left out or sent as null holds nothing, and the
// handler gives that its meaning (the default limit, no filter, no change).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qarn_mcp/tools/record.hpp"

namespace qarn_mcp::tools::meetings {

// list_collections takes no argument at all.
struct NoArgs {
  static constexpr std::string_view kName = "NoArgs";
  static constexpr auto fields() { return std::tuple{}; }
};

struct ListMeetingsArgs {
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> collection;
  std::optional<std::int64_t> limit;
  std::optional<std::string> person;
  std::optional<bool> has_open_follow_ups;

  static constexpr std::string_view kName = "ListMeetingsArgs";
  static constexpr auto fields() {
    using A = ListMeetingsArgs;
    return std::tuple{optional("since", &A::since),   optional("until", &A::until),
                      optional("collection", &A::collection), optional("limit", &A::limit),
                      optional("person", &A::person), optional("has_open_follow_ups", &A::has_open_follow_ups)};
  }
};

struct SearchArgs {
  std::string query;
  std::optional<std::int64_t> limit;
  std::optional<std::vector<std::string>> match_in;
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> collection;
  std::optional<std::string> person;
  std::optional<bool> has_open_follow_ups;
  std::optional<std::string> meeting_id;
  std::optional<std::int64_t> offset;

  static constexpr std::string_view kName = "SearchArgs";
  static constexpr auto fields() {
    using A = SearchArgs;
    return std::tuple{required("query", &A::query),         optional("limit", &A::limit),
                      optional("match_in", &A::match_in),   optional("since", &A::since),
                      optional("until", &A::until),         optional("collection", &A::collection),
                      optional("person", &A::person),       optional("has_open_follow_ups", &A::has_open_follow_ups),
                      optional("meeting_id", &A::meeting_id), optional("offset", &A::offset)};
  }
};

struct GetMeetingArgs {
  std::string meeting_id;
  bool include_words = false;
  // Nothing means the transcript is included.
  std::optional<bool> include_transcript;

  static constexpr std::string_view kName = "GetMeetingArgs";
  static constexpr auto fields() {
    using A = GetMeetingArgs;
    return std::tuple{required("meeting_id", &A::meeting_id), with_default("include_words", &A::include_words),
                      optional("include_transcript", &A::include_transcript)};
  }
};

struct WriteSummaryArgs {
  std::string meeting_id;
  std::string title;
  std::string format_label;
  std::string summary_markdown;
  std::optional<std::string> collection;
  std::vector<std::string> topics;

  static constexpr std::string_view kName = "WriteSummaryArgs";
  static constexpr auto fields() {
    using A = WriteSummaryArgs;
    return std::tuple{required("meeting_id", &A::meeting_id),
                      required("title", &A::title),
                      required("format_label", &A::format_label),
                      required("summary_markdown", &A::summary_markdown),
                      optional("collection", &A::collection),
                      with_default("topics", &A::topics)};
  }
};

struct TranscriptArgs {
  std::string meeting_id;
  std::optional<std::int64_t> from_ms;
  std::optional<std::int64_t> to_ms;
  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> max_chars;
  std::optional<std::string> format;

  static constexpr std::string_view kName = "TranscriptArgs";
  static constexpr auto fields() {
    using A = TranscriptArgs;
    return std::tuple{required("meeting_id", &A::meeting_id), optional("from_ms", &A::from_ms),
                      optional("to_ms", &A::to_ms),             optional("offset", &A::offset),
                      optional("max_chars", &A::max_chars),     optional("format", &A::format)};
  }
};

struct UpdateMeetingArgs {
  std::string meeting_id;
  std::optional<std::string> title;
  std::optional<std::string> format_label;
  // An empty list is a value (it clears the topics); nothing leaves them.
  std::optional<std::vector<std::string>> topics;
  std::optional<std::string> collection;

  static constexpr std::string_view kName = "UpdateMeetingArgs";
  static constexpr auto fields() {
    using A = UpdateMeetingArgs;
    return std::tuple{required("meeting_id", &A::meeting_id), optional("title", &A::title),
                      optional("format_label", &A::format_label), optional("topics", &A::topics),
                      optional("collection", &A::collection)};
  }
};

inline constexpr std::size_t kTopicChars = 140;

// Each topic of write_summary trimmed and at most 140 characters, named
// "each topic" in the sentences.
Result<std::vector<std::string>> topics(const std::vector<std::string>& given);

}  // namespace qarn_mcp::tools::meetings
