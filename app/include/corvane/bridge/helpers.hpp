// The routines every command module shares: the checks of identifier and
// speaker-key arguments, and the turning of a library error into the
// sentence the page shows and the line the log keeps. Used by the meeting,
// task, people and naming commands and by the command modules of the other
// areas (import, sync, agents, brain, marks, settings).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/core_errors.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_support/result.hpp"

namespace corvane::commands {

inline constexpr std::string_view kNotUnderstood = "That request could not be understood.";
inline constexpr std::string_view kMeetingGone = "That meeting no longer exists.";
inline constexpr std::string_view kDatabaseFailed = "The meeting database could not be read or written.";
inline constexpr std::string_view kDiskFull =
    "The disk that holds the library is full, so nothing was saved. Free some space on it, then try again.";
inline constexpr std::string_view kLibraryDamaged =
    "The library file is damaged, so this could not be read or saved. Orvek leaves the file as it is: quit Orvek and "
    "put a backup copy of it in its place.";

// A routine's value, or the one sentence the page shows instead.
template <class T>
using Answered = qarn_support::Result<T, std::string>;

// The identifier as the commands that look it up take it: trimmed of white
// space and ASCII letters upper-cased, nothing more, so that one naming no
// meeting is answered as a meeting that no longer exists.
std::string trimmed_id(std::string_view text);

// The identifier in its accepted form: trimmed of white space, ASCII letters
// upper-cased, 26 characters of Crockford's base 32 beginning with 0 to 7 (so
// it fits in 128 bits). Letters Crockford would read as digits (I, L, O) are
// refused, not converted. None when it is not such an identifier.
std::optional<std::string> ulid_arg(std::string_view text);

// The speaker key unchanged when it is "unknown", "others", "you", or "mic",
// "sys" or "mix", a colon and one to nine digits; no trimming, exact case.
std::optional<std::string> speaker_key_arg(std::string_view text);

// The sentence for a library that cannot be used as it stands, whatever the
// command: the disk is full, or the library file is damaged. None for any
// other error, which each command words itself.
std::optional<std::string_view> library_sentence(const qarn_core::Error& error);

// The page's sentence for a library error no command words itself:
// `library_sentence`, or the database could not be read or written.
std::string database_sentence(const qarn_core::Error& error);

// Logs the error with its own text and gives the page's sentence: the
// meeting is gone for any not-found error, `database_sentence` otherwise.
std::string db_error(const qarn_core::Error& error);

// The library words a refused value as a lower-case phrase ("a task needs
// text"); the page shows it as a sentence: the first character upper-cased
// by the full Unicode rules, the full stops at its end replaced by one. An
// empty phrase says nothing, so it answers `kNotUnderstood`.
std::string refusal_sentence(std::string_view phrase);

// The log's word for a library error's kind, and the line "<context>: <kind
// word>" (core_errors.hpp).
using core_errors::error_kind_word;
using core_errors::log_core_error;

// A library result with its error turned into the page's sentence by
// `db_error`.
template <class T>
qarn_support::Result<T, std::string> or_db_error(qarn_core::Result<T> result) {
  if (!result) return std::unexpected(db_error(result.error()));
  return std::move(*result);
}

}  // namespace corvane::commands
