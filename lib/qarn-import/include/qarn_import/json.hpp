// Transcripts written as JSON: the generic reader for any transcription tool
// (lists of segment-like objects under well-known keys, with text, speaker
// and time keys recognised by name), and the two readers for the exact
// layouts of the Meetily recording folders and the Vibe transcript files.
// All are pure functions of the decoded file texts; file dispatch and the
// folder scanner call them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qarn_import/model.hpp"

namespace qarn_import::json {

using TranscriptResult = qarn_support::Result<Transcript, ParseError>;

// true, false, null, an array or an object, or a whole number beyond 64 bits.
struct Other {
  friend bool operator==(const Other&, const Other&) = default;
};

// One JSON value reduced to what the readers can use.
struct Scalar {
  std::variant<Other, std::string, std::int64_t, double> value;

  const std::string* text() const { return std::get_if<std::string>(&value); }
  // A speaker label: a trimmed non-empty text, or "Speaker n" for a whole
  // number n from 0 (below 1,000,000 when written as a float).
  std::optional<std::string> speaker() const;
  friend bool operator==(const Scalar&, const Scalar&) = default;
};

enum class Unit { Unstated, Milliseconds, Seconds, Clock };
enum class Role { Start, End, Duration };

// Where a time value came from, so that a start and an end of the same kind
// pair up. `name` is one of the fixed family names.
struct Source {
  std::string_view name;
  std::uint8_t priority = 0;  // lower is preferred
  Unit unit = Unit::Unstated;
  friend bool operator==(const Source&, const Source&) = default;
};

struct TimeEntry {
  Source source;
  Role role = Role::Start;
  Scalar value;
};

// One element of a candidate list of segments.
struct Item {
  std::optional<std::string> text;
  std::uint8_t text_rank = 0;
  std::vector<std::pair<std::uint8_t, Scalar>> speakers;  // (rank, value), in key order
  std::vector<TimeEntry> times;                           // in key order
};

// The whole decoded text of a JSON file → a transcript of the first list of
// segments that yields a turn; `Json` when the text is not one JSON value,
// `Empty` when no list yields a turn.
TranscriptResult parse_json_transcript(std::string_view text);
// The turns one candidate list yields, before timing is completed.
std::vector<TranscriptTurn> generic_turns(const std::vector<Item>& items);

std::optional<std::uint8_t> text_rank(std::string_view key);
// `key` folded: ASCII lower case, every "_" removed.
std::optional<std::uint8_t> speaker_rank(std::string_view folded_key);
std::optional<std::pair<Source, Role>> time_key(std::string_view key);
// Milliseconds from 0 to below 1e11; `fractional` says whether the value's
// family is written with fractions anywhere in its list (then seconds).
std::optional<std::int64_t> time_ms(const Scalar& value, Unit unit, bool fractional);
// Runs of Unicode white space as one space, none at the ends.
std::string collapse(std::string_view text);

// A number, a float when finite, or a decimal text; clock texts are not
// numbers here.
std::optional<double> scalar_number(const Scalar& value);

// A Meetily recording folder from the texts of its "metadata.json",
// "transcripts.json" and optional "diarization.json".
TranscriptResult parse_meetily(std::string_view metadata, std::string_view transcripts,
                               std::optional<std::string_view> diarization);
// A Vibe transcript file.
TranscriptResult parse_vibe(std::string_view text);

}  // namespace qarn_import::json
