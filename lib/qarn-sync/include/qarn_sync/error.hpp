// The sync library's error value: every fallible sync operation returns it.
// The kind is part of the contract, since callers branch on it (an op that
// does not open is noted as unreadable, a parked op whose apply fails with
// Protocol is dropped). A core error raised inside sync travels in it
// unchanged and comes back out as itself; every other kind reaches the core
// library as its Sync variant carrying this error's display text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "qarn_core/library/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_sync {

class SyncError {
 public:
  enum class Kind {
    Core,         // database, file, JSON and key-store failures inside sync
    Sealed,       // sealed bytes that did not open: a wrong key or damaged data
    Unreachable,  // a server or folder that could not be reached
    Refused,      // a server that answered with a refusal
    Protocol,     // data or a reply of the wrong shape
    Rejected,     // a code or pairing input of the user's that does not fit
    Config,       // configuration, set-up, secrets-store and sync-folder trouble
  };

  // A core error becomes Core unchanged, so QARN_TRY passes one up as it is.
  SyncError(qarn_core::Error e);  // NOLINT(google-explicit-constructor)

  static SyncError core(qarn_core::Error e);
  static SyncError sealed();
  static SyncError unreachable(std::string text);
  // `code` is the server's machine-readable reason, for callers that branch
  // on it; it is never shown.
  static SyncError refused(std::uint16_t status, std::string message, std::optional<std::string> code = {});
  static SyncError protocol(std::string text);
  // Rejected and Config carry whole sentences for the user, shown as they are.
  static SyncError rejected(std::string text);
  static SyncError config(std::string text);

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  // Refused only: the HTTP status and the server's code.
  std::uint16_t status() const { return status_; }
  const std::optional<std::string>& code() const { return code_; }
  // The carried text (the server's message for Refused).
  const std::string& text() const { return text_; }
  const qarn_core::Error* core_error() const { return std::get_if<qarn_core::Error>(&core_); }
  // The display text.
  std::string message() const;

  // Into the core error: a carried core error comes back unchanged.
  qarn_core::Error into_core() const;

 private:
  SyncError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::uint16_t status_ = 0;
  std::optional<std::string> code_;
  std::variant<std::monostate, qarn_core::Error> core_;
};

template <class T>
using Result = qarn_support::Result<T, SyncError>;

}  // namespace qarn_sync
