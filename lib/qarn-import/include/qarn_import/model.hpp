// The import model: what every import reader makes of one file and what the
// import planner and the apply step consume. Plain data that owns its texts;
// the only behaviour is the user text of a refusal.
//
// Times inside a file are integer milliseconds from the start of the
// recording; a meeting's start is a `When`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qarn_import/time.hpp"
#include "qarn_support/result.hpp"

namespace qarn_import {

// The source format of a transcript. The codes are fixed; the names are
// shown to the user in the import plan.
enum class Format : std::uint8_t {
  Markdown = 0,
  Text = 1,
  Otter = 2,
  Srt = 3,
  Vtt = 4,
  Docx = 5,
  Json = 6,
  Vibe = 7,
  Meetily = 8,
};

std::string_view format_name(Format format);

// Cross references between imported files, each from the front-matter key of
// the same name.
struct Links {
  std::optional<std::string> plaud_id;
  std::optional<std::string> vibe_id;
  std::optional<std::string> meeting;  // a transcript's note (wikilink target)
  std::optional<std::string> transcript;  // a note's transcript (wikilink target)
  std::optional<std::string> supersedes;
  std::optional<std::string> superseded_by;
  friend bool operator==(const Links&, const Links&) = default;
};

struct TranscriptTurn {
  std::optional<std::string> speaker;
  std::optional<std::int64_t> start_ms;
  std::optional<std::int64_t> end_ms;
  std::string text;
  friend bool operator==(const TranscriptTurn&, const TranscriptTurn&) = default;
};

struct Transcript {
  std::vector<TranscriptTurn> turns;
  std::optional<std::string> title;
  std::optional<When> when;
  std::optional<std::int64_t> duration_ms;
  Links links;
  Format format = Format::Text;
  // Set only by timing::finish_timing: whether any time came from the file.
  bool timed = false;
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

// Who owns an action item: the note's own user, or named people (their names
// joined with ", ").
struct Me {
  friend bool operator==(const Me&, const Me&) = default;
};
struct Named {
  std::string names;
  friend bool operator==(const Named&, const Named&) = default;
};
using Owner = std::variant<Me, Named>;

struct ActionItem {
  std::string text;
  std::optional<Owner> owner;
  bool done = false;
  friend bool operator==(const ActionItem&, const ActionItem&) = default;
};

struct Note {
  std::optional<std::string> title;
  std::optional<When> when;
  std::optional<std::int64_t> duration_ms;
  // The part of a longer recording the note covers; start < end.
  std::optional<std::pair<std::int64_t, std::int64_t>> segment;
  std::string body;
  std::vector<std::string> attendees;
  std::vector<ActionItem> action_items;
  std::optional<std::string> summary;
  std::optional<std::string> source;  // trimmed, lower-cased
  bool superseded = false;
  Links links;  // `meeting` is always absent for notes
  std::optional<Transcript> transcript;
  friend bool operator==(const Note&, const Note&) = default;
};

// A readable file that is not about a meeting, with the reason shown to the
// user.
struct NotAMeeting {
  std::string reason;
  friend bool operator==(const NotAMeeting&, const NotAMeeting&) = default;
};

// An audio or video file, imported as a recording; carries the lower-case
// extension.
struct Audio {
  std::string extension;
  friend bool operator==(const Audio&, const Audio&) = default;
};

using Parsed = std::variant<Note, Transcript, NotAMeeting, Audio>;

// The reason a file without a "type" that reads as no meeting.
inline constexpr std::string_view kNoMeetingCue = "no meeting cue";
// What a loose file of a Meetily recording folder is.
inline constexpr std::string_view kMeetilyDiarization = "Meetily diarization";
inline constexpr std::string_view kMeetilyMetadata = "Meetily metadata";

// Why a file is refused; `text()` is what the plan and reports show.
class ParseError {
 public:
  enum class Kind { Unsupported, TooLarge, NotText, Empty, Json, Docx, RecordingFolder };

  static ParseError unsupported(std::string extension) { return {Kind::Unsupported, std::move(extension)}; }
  static ParseError too_large() { return {Kind::TooLarge, {}}; }
  static ParseError not_text() { return {Kind::NotText, {}}; }
  static ParseError empty() { return {Kind::Empty, {}}; }
  // "line {}, column {}" or "expected an object".
  static ParseError json(std::string where) { return {Kind::Json, std::move(where)}; }
  static ParseError docx(std::string reason) { return {Kind::Docx, std::move(reason)}; }
  // kMeetilyDiarization or kMeetilyMetadata.
  static ParseError recording_folder(std::string part) { return {Kind::RecordingFolder, std::move(part)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // The user text: a lower-case sentence without a final full stop.
  std::string text() const;

  friend bool operator==(const ParseError&, const ParseError&) = default;

 private:
  ParseError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

using ParseResult = qarn_support::Result<Parsed, ParseError>;

}  // namespace qarn_import
