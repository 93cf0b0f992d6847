#include "qarn_core/library/error.hpp"

#include <fmt/core.h>
#include <sqlite3.h>

#include "qarn_support/enum_table.hpp"
#include "qarn_support/files.hpp"

namespace qarn_core {
namespace {

constexpr qarn_support::EnumTable<Error::Kind, 13> kKindNames{
    "Error::Kind",
    {{Error::Kind::Sqlite, "Sqlite"},
     {Error::Kind::Io, "Io"},
     {Error::Kind::Json, "Json"},
     {Error::Kind::NotFound, "NotFound"},
     {Error::Kind::Invalid, "Invalid"},
     {Error::Kind::Audio, "Audio"},
     {Error::Kind::Engine, "Engine"},
     {Error::Kind::NoAudio, "NoAudio"},
     {Error::Kind::Key, "Key"},
     {Error::Kind::VoiceKeptOff, "VoiceKeptOff"},
     {Error::Kind::Sync, "Sync"},
     {Error::Kind::SchemaTooNew, "SchemaTooNew"},
     {Error::Kind::DiskFull, "DiskFull"}}};

}  // namespace

Error Error::sqlite(int code, int extended_code, std::string message, int system_errno) {
  const bool full =
      code == SQLITE_FULL || ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN) && qarn_support::no_room(system_errno));
  Error e(full ? Kind::DiskFull : Kind::Sqlite, std::move(message));
  e.sqlite_code_ = code;
  e.sqlite_extended_code_ = extended_code;
  return e;
}

Error Error::io(std::error_code code, std::string_view context) {
  Error e(qarn_support::no_room(code) ? Kind::DiskFull : Kind::Io, code.message());
  e.io_code_ = code;
  e.context_ = context;
  return e;
}

bool Error::database_io_failure() const {
  return kind_ == Kind::Sqlite && (sqlite_code_ == SQLITE_IOERR || sqlite_code_ == SQLITE_CANTOPEN);
}

bool Error::no_room() const {
  const auto* wrapped = audio();
  return kind_ == Kind::DiskFull || (wrapped && wrapped->no_room());
}

bool Error::damaged_database() const {
  return kind_ == Kind::Sqlite && (sqlite_code_ == SQLITE_CORRUPT || sqlite_code_ == SQLITE_NOTADB);
}

Error Error::io_message(std::string message) { return Error(Kind::Io, std::move(message)); }
Error Error::json(std::string text) { return Error(Kind::Json, std::move(text)); }
Error Error::not_found(std::string text) { return Error(Kind::NotFound, std::move(text)); }
Error Error::invalid(std::string text) { return Error(Kind::Invalid, std::move(text)); }
Error Error::no_audio(std::string text) { return Error(Kind::NoAudio, std::move(text)); }
Error Error::key(std::string text) { return Error(Kind::Key, std::move(text)); }
Error Error::voice_kept_off() { return Error(Kind::VoiceKeptOff, {}); }
Error Error::sync(std::string text) { return Error(Kind::Sync, std::move(text)); }

Error Error::schema_too_new(std::int64_t found, std::int64_t supported) {
  Error e(Kind::SchemaTooNew, {});
  e.found_ = found;
  e.supported_ = supported;
  return e;
}

Error::Error(qarn_audio::Error e) : kind_(Kind::Audio), text_(e.message()), wrapped_(std::move(e)) {}

Error::Error(qarn_engine_proto::Error e)
    : kind_(Kind::Engine), text_(e.message()), wrapped_(std::move(e)) {}

Error::Error(const qarn_support::FileError& e) : Error(io(e.code, e.path.string())) {}

Error::Error(const qarn_support::UnknownEnumText& e) : Error(invalid(e.message())) {}

std::string Error::message() const {
  switch (kind_) {
    case Kind::Sqlite: return "database error: " + text_;
    case Kind::Io: return "io error: " + text_;
    case Kind::Json: return "json error: " + text_;
    case Kind::NotFound: return "not found: " + text_;
    case Kind::Invalid: return "invalid: " + text_;
    case Kind::Audio:
    case Kind::Engine: return text_;
    case Kind::NoAudio: return "no audio: " + text_;
    case Kind::Key: return "key store error: " + text_;
    case Kind::VoiceKeptOff: return "voice storage is off for this person";
    case Kind::Sync: return "sync error: " + text_;
    case Kind::SchemaTooNew:
      return fmt::format("database schema version {} is newer than the {} this build supports", found_,
                         supported_);
    case Kind::DiskFull: return "disk full: " + text_;
  }
  return text_;
}

std::string Error::debug() const {
  const std::string_view name = kKindNames.text(kind_);
  switch (kind_) {
    case Kind::VoiceKeptOff: return std::string(name);
    case Kind::SchemaTooNew: return fmt::format("{} {{ found: {}, supported: {} }}", name, found_, supported_);
    case Kind::Sqlite: return fmt::format("{}({}, {}, {:?})", name, sqlite_code_, sqlite_extended_code_, text_);
    case Kind::Io:
      if (!context_.empty()) return fmt::format("{}({:?}, {:?})", name, context_, text_);
      return fmt::format("{}({:?})", name, text_);
    default: return fmt::format("{}({:?})", name, text_);
  }
}

std::string Error::log_text() const {
  if (kind_ == Kind::Io && !context_.empty()) return fmt::format("io error: {}: {}", context_, text_);
  if (kind_ == Kind::DiskFull && !context_.empty()) return fmt::format("disk full: {}: {}", context_, text_);
  return message();
}

std::optional<std::string> Error::cause() const {
  switch (kind_) {
    case Kind::Sqlite:
    case Kind::Io:
    case Kind::Json:
    case Kind::DiskFull: return text_;
    case Kind::Audio: return audio()->cause();
    case Kind::Engine: return engine()->cause();
    default: return std::nullopt;
  }
}

}  // namespace qarn_core
