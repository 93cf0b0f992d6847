// The structured AI brief of one meeting and its one stored form. The reader
// of a model's answer builds a `Brief`, the summary exchange returns one,
// chunk briefs merge into one, the apply step saves it as JSON text in the
// meeting's `meeting_briefs` row, and the built-in runner, the meeting-brief
// command and the notes folder read that text back. The stored form is
// compact JSON with camel-case keys and offsets in milliseconds, read
// strictly: a model's own JSON goes through the lenient reader instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "qarn_support/result.hpp"

namespace qarn_agent::loop_api {
struct ToolSpec;
}

namespace qarn_agent::brain::schema {

// What sort of fact a person note holds; "about_self" unless the text is
// exactly "commitment" or "role".
enum class FactKind { Commitment, Role, AboutSelf };

std::string_view to_text(FactKind kind);
FactKind fact_kind_from_text(std::string_view text);

struct Point {
  std::string text;
  std::optional<std::uint64_t> at_ms;  // from the start of the recording
  friend bool operator==(const Point&, const Point&) = default;
};

struct ActionItem {
  std::string text;
  std::optional<std::string> owner;  // as named in the transcript
  std::optional<std::string> due;    // as said; free text, not a date
  std::optional<std::uint64_t> at_ms;
  friend bool operator==(const ActionItem&, const ActionItem&) = default;
};

struct Chapter {
  std::string title;
  std::optional<std::uint64_t> start_ms;
  std::string summary;
  friend bool operator==(const Chapter&, const Chapter&) = default;
};

struct PersonNote {
  std::optional<std::string> name;         // only when the transcript gives it
  std::optional<std::string> speaker_key;  // the label as the transcript writes it
  std::string fact;
  FactKind kind = FactKind::AboutSelf;
  std::optional<std::uint64_t> at_ms;
  // Whether the person is known by name; notes read from a model are not.
  bool named = false;
  friend bool operator==(const PersonNote&, const PersonNote&) = default;
};

// The members in the order of the stored form ("chapters" before "people").
struct Brief {
  std::string title;
  std::string format;
  std::string tldr;
  std::vector<Point> key_points;
  std::vector<Point> decisions;
  std::vector<ActionItem> action_items;
  std::vector<Point> open_questions;
  std::vector<Chapter> chapters;
  std::vector<PersonNote> people;
  std::vector<std::string> topics;
  friend bool operator==(const Brief&, const Brief&) = default;
};

// Why a stored text is no brief: where the reader stopped. Callers only log
// it; a text that does not read is a meeting without a brief.
struct ReadError {
  std::string detail;
};

// The stored form: compact JSON, every member present in table order, absent
// optional members as null, only what JSON requires escaped. Never fails;
// bytes that are not UTF-8 are written as U+FFFD.
std::string to_json_text(const Brief& brief);
// The same object as a JSON value, for callers that embed it in a larger
// value (the meeting-brief view) or hand it on as a value (merging); its
// members keep the stored order.
nlohmann::ordered_json to_json_value(const Brief& brief);
// The stored form read strictly: one object, keys exactly as written, each
// at most once, unknown ones skipped, null only for optional members,
// offsets as plain unsigned 64-bit integers. Gives no partial brief.
qarn_support::Result<Brief, ReadError> from_json_text(std::string_view text);

// The one tool a summary request may offer: the whole brief as structured
// input, in the model's form (snake-case keys, "mm:ss" times).
loop_api::ToolSpec submit_summary_tool();

}  // namespace qarn_agent::brain::schema
