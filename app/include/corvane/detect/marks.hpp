// Marks: moments of the running recording the person flags, with an optional
// note, from the page (`mark_moment`, `list_marks`, `delete_mark`) or with
// the global chord Ctrl+Alt+Shift+M anywhere on the desktop (`hotkey`). The
// library's mark repository stores them; a new mark is sent to the page as
// "detect://marked".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_core/repo/marks.hpp"
#include "qarn_support/result.hpp"

namespace corvane::detect::marks {

inline constexpr std::string_view kTarget = "corvane::detect::marks";
inline constexpr std::string_view kMarkedEvent = "detect://marked";
inline constexpr std::string_view kNothingRecording = "Nothing is recording.";
inline constexpr std::string_view kMarkGone = "That mark no longer exists.";

// A mark as the page sees it.
struct MarkView {
  std::string id;
  std::string meeting_id;
  std::int64_t at_ms = 0;
  // "mark" or "note".
  std::string kind;
  std::optional<std::string> text;
  std::int64_t created_at = 0;

  static MarkView of(const qarn_core::repo::Mark& mark);
  friend bool operator==(const MarkView&, const MarkView&) = default;
};

// Compact JSON, camel-case keys in the record's order.
std::string to_json(const MarkView& mark);

// Blocking. Marks the current moment of the running recording; a blank
// note makes a plain mark.
qarn_support::Result<MarkView, std::string> mark_now(App& app, std::optional<std::string> note);
// Blocking. A meeting's marks in playback order; `meeting_id` is a checked
// identifier.
qarn_support::Result<std::vector<MarkView>, std::string> list_marks(App& app, const std::string& meeting_id);
// Blocking.
qarn_support::Result<void, std::string> delete_mark(App& app, const std::string& mark_id);

// The entries `mark_moment`, `list_marks` and `delete_mark`.
std::vector<::corvane::commands::Command> commands();

}  // namespace corvane::detect::marks
