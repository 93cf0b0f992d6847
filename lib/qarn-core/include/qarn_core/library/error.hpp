// The core library's one error value. Every fallible operation of the data
// folder, the database, the key store and the repositories returns either its
// result or an `Error`; command layers decide what the user finally sees. The
// display texts are short lower-case phrases for logs and for callers to wrap.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "qarn_audio/error.hpp"
#include "qarn_engine_proto/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_support {
struct FileError;
struct UnknownEnumText;
}  // namespace qarn_support

namespace qarn_core {

class Error {
 public:
  enum class Kind {
    Sqlite,
    Io,
    Json,
    NotFound,
    Invalid,
    Audio,
    Engine,
    NoAudio,
    Key,
    VoiceKeptOff,
    Sync,
    SchemaTooNew,
    // The disk (or the user's quota on it) has no room for what was being
    // written: SQLite's "full" result, or an I/O error of no space left.
    DiskFull,
  };

  // An SQLite failure, or an access-layer failure such as a query that
  // returned no row (result code 0 then). `system_errno` is the system's
  // error behind an I/O failure, where SQLite kept one. A full database, or
  // any failure for want of room on the disk, is DiskFull.
  static Error sqlite(int code, int extended_code, std::string message, int system_errno = 0);
  // An operating-system I/O error. The display text is the system's message
  // alone; `context` (a path, an operation) is kept for logs. No space left
  // on the device, or over the quota, is DiskFull.
  static Error io(std::error_code code, std::string_view context = {});
  static Error io_message(std::string message);
  static Error json(std::string text);
  static Error not_found(std::string text);
  static Error invalid(std::string text);
  static Error no_audio(std::string text);
  static Error key(std::string text);
  static Error voice_kept_off();
  static Error sync(std::string text);
  static Error schema_too_new(std::int64_t found, std::int64_t supported);

  // Lower-level errors pass up unchanged.
  Error(qarn_audio::Error e);         // NOLINT(google-explicit-constructor)
  Error(qarn_engine_proto::Error e);  // NOLINT(google-explicit-constructor)
  // A failed file write of the support library is Io, naming its file.
  Error(const qarn_support::FileError& e);  // NOLINT(google-explicit-constructor)
  // A text an enumeration table refused is Invalid "unknown {type} `{text}`".
  Error(const qarn_support::UnknownEnumText& e);  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  // A database file that is damaged or is not a database at all (SQLite's
  // "corrupt" and "not a database" results): opening or reading it again
  // gives the same answer.
  bool damaged_database() const;
  // Two sources of a failed read or write, apart: a file or folder operation
  // of the system (Io, or DiskFull it raised), and SQLite's own file (its
  // I/O error, or a file it could not open; its full answer is DiskFull).
  bool file_failure() const { return kind_ == Kind::Io || (kind_ == Kind::DiskFull && io_code_); }
  bool database_io_failure() const;
  // A failure for want of room on the disk or over the quota, whoever met
  // it: DiskFull, or an audio file that could not be written.
  bool no_room() const;
  // The carried text without the variant's prefix (empty for VoiceKeptOff and
  // SchemaTooNew).
  const std::string& text() const { return text_; }
  // The display text, for example "not found: meeting 01J...".
  std::string message() const;
  // The variant's name and payload, for logs and test failures.
  std::string debug() const;
  // The display text with what the user need not see put back for a log
  // line: an Io error's path or operation.
  std::string log_text() const;
  // The wrapped error's own text, where the variant names a cause.
  std::optional<std::string> cause() const;

  // Sqlite (and DiskFull from SQLite) only: the primary and extended result
  // codes.
  int sqlite_code() const { return sqlite_code_; }
  int sqlite_extended_code() const { return sqlite_extended_code_; }
  // Io (and DiskFull from the system) only.
  std::error_code io_code() const { return io_code_; }
  const std::string& io_context() const { return context_; }
  // SchemaTooNew only.
  std::int64_t found() const { return found_; }
  std::int64_t supported() const { return supported_; }
  // Audio / Engine only.
  const qarn_audio::Error* audio() const { return std::get_if<qarn_audio::Error>(&wrapped_); }
  const qarn_engine_proto::Error* engine() const {
    return std::get_if<qarn_engine_proto::Error>(&wrapped_);
  }

  friend bool operator==(const Error& a, const Error& b) {
    return a.kind_ == b.kind_ && a.message() == b.message();
  }

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  int sqlite_code_ = 0;
  int sqlite_extended_code_ = 0;
  std::error_code io_code_;
  std::string context_;
  std::int64_t found_ = 0;
  std::int64_t supported_ = 0;
  std::variant<std::monostate, qarn_audio::Error, qarn_engine_proto::Error> wrapped_;
};

template <class T = void>
using Result = qarn_support::Result<T, Error>;

// The short form of `std::unexpected(Error::...)` for returning failures.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace qarn_core
