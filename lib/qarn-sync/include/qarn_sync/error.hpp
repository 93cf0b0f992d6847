// The sync library's error value. A core error raised inside sync travels in
// it unchanged and comes back out as itself; every other kind reaches the core
// library as its Sync variant carrying this error's display text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "qarn_core/library/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_sync {

class SyncError {
 public:
  enum class Kind {
    Core,         // a core error, carried unchanged
    Sealed,       // a sealed op could not be opened
    Unreachable,  // the server could not be reached
    Refused,      // the server answered with an error status
    BadReply,     // a bad reply or protocol text
    BadInput,     // a refused code or pairing input
    Config,       // configuration or keychain trouble
  };

  static SyncError core(qarn_core::Error e);
  static SyncError sealed();
  static SyncError unreachable(std::string text);
  static SyncError refused(int status, std::string server_message);
  static SyncError bad_reply(std::string text);
  static SyncError bad_input(std::string text);
  static SyncError config(std::string text);

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& text() const { return text_; }
  const qarn_core::Error* core_error() const { return std::get_if<qarn_core::Error>(&core_); }
  std::string message() const;

  // Into the core error: a carried core error comes back unchanged.
  qarn_core::Error into_core() const;

 private:
  SyncError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  int status_ = 0;
  std::variant<std::monostate, qarn_core::Error> core_;
};

template <class T>
using Result = qarn_support::Result<T, SyncError>;

}  // namespace qarn_sync
