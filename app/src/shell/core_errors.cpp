// The log's words for a library error's kind, and the line that names a
// failure by them.
#include "corvane/shell/core_errors.hpp"

#include "qarn_log/log.hpp"

namespace corvane::core_errors {
namespace {

using Kind = qarn_core::Error::Kind;

}  // namespace

std::string_view error_kind_word(const qarn_core::Error& error) {
  switch (error.kind()) {
    case Kind::Sqlite: return "database";
    case Kind::Io: return "file";
    case Kind::NotFound: return "not found";
    case Kind::Invalid: return "invalid request";
    case Kind::Key: return "key store";
    case Kind::VoiceKeptOff: return "voice storage off";
    case Kind::DiskFull: return "disk full";
    case Kind::Json:
    case Kind::Audio:
    case Kind::Engine:
    case Kind::NoAudio:
    case Kind::Sync:
    case Kind::SchemaTooNew: return "other";
  }
  return "other";
}

void log_core_error(std::string_view context, const qarn_core::Error& error) {
  qarn_log::error(kTarget, "{}: {}", context, error_kind_word(error));
}

}  // namespace corvane::core_errors
