#include "qarn_sync/error.hpp"

#include <fmt/core.h>

namespace qarn_sync {

SyncError SyncError::core(qarn_core::Error e) {
  SyncError s(Kind::Core, {});
  s.core_ = std::move(e);
  return s;
}
SyncError SyncError::sealed() { return SyncError(Kind::Sealed, {}); }
SyncError SyncError::unreachable(std::string text) { return SyncError(Kind::Unreachable, std::move(text)); }
SyncError SyncError::refused(int status, std::string server_message) {
  SyncError s(Kind::Refused, std::move(server_message));
  s.status_ = status;
  return s;
}
SyncError SyncError::bad_reply(std::string text) { return SyncError(Kind::BadReply, std::move(text)); }
SyncError SyncError::bad_input(std::string text) { return SyncError(Kind::BadInput, std::move(text)); }
SyncError SyncError::config(std::string text) { return SyncError(Kind::Config, std::move(text)); }

std::string SyncError::message() const {
  switch (kind_) {
    case Kind::Core: return core_error()->message();
    case Kind::Sealed: return "a sealed op could not be opened (wrong key or damaged)";
    case Kind::Unreachable: return "the sync server could not be reached: " + text_;
    case Kind::Refused: return fmt::format("the sync server refused the request ({}): {}", status_, text_);
    default: return text_;
  }
}

qarn_core::Error SyncError::into_core() const {
  if (const auto* e = core_error()) return *e;
  return qarn_core::Error::sync(message());
}

}  // namespace qarn_sync
