// One meeting gathered for export: everything a written file shows (title,
// local start, meta items, summary, tasks, named transcript turns), with
// speakers and task owners resolved to names and times turned into local
// text. The meeting export command gathers it on the blocking pool and hands
// it to one of the renderers (captions.hpp, documents.hpp, docx.hpp), which
// read nothing else.
//
// The namespace is `export_` since `export` is a C++ keyword.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::export_ {

// The title of a meeting whose title is missing or blank.
inline constexpr std::string_view kUntitledMeeting = "Untitled meeting";
// What a document of a meeting still to be transcribed says in place of its
// transcript.
inline constexpr std::string_view kNotTranscribed = "This meeting is not transcribed yet.";

struct ExportTurn {
  std::string speaker;  // the display name
  std::string text;     // as stored; renderers trim it
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  friend bool operator==(const ExportTurn&, const ExportTurn&) = default;
};

struct ExportTask {
  std::string text;
  std::optional<std::string> owner;  // the owner's name, when the person exists
  std::optional<std::string> due;    // as `due_text` writes it
  bool done = false;                 // any state but open
  friend bool operator==(const ExportTask&, const ExportTask&) = default;
};

struct ExportMeeting {
  std::string title;  // as stored when not blank, else "Untitled meeting"
  std::string when;   // local start "%Y-%m-%d %H:%M"; empty outside the calendar
  std::string date;   // local start "%Y-%m-%d"; empty outside the calendar
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> collection;  // its name, while it exists
  std::optional<std::string> format_label;
  std::vector<std::string> tags;
  std::optional<std::string> summary;  // absent when blank
  std::vector<ExportTurn> turns;       // in transcript order
  std::vector<ExportTask> tasks;       // open first, in the task list's order
  // Still recording or being transcribed (or waiting to be), with no turns.
  bool not_transcribed = false;
  friend bool operator==(const ExportMeeting&, const ExportMeeting&) = default;
};

// Gathers the meeting `id` (as stored: trimmed, upper case). Each read takes
// the connection lock for itself, so a change committed in between may show
// in one part and not another. No meeting: Error::not_found "meeting {id}";
// any failed read ends it with that read's error.
//
// Speakers are named once per key: the person of a speaker that is the
// owner, automatically or confirmed named; else "you" is the owner's name,
// "others" "Others", "unknown" (and no key) "Unknown speaker", and any other
// key "Speaker N", numbered 1, 2... in order of first turn.
Result<ExportMeeting> load_meeting(const Db& db, std::string_view id);

}  // namespace qarn_core::export_
