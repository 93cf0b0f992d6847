#include "qarn_sync/error.hpp"

#include <fmt/core.h>

namespace qarn_sync {

SyncError::SyncError(qarn_core::Error e) : kind_(Kind::Core), core_(std::move(e)) {}

SyncError SyncError::core(qarn_core::Error e) { return SyncError(std::move(e)); }
SyncError SyncError::sealed() { return SyncError(Kind::Sealed, {}); }
SyncError SyncError::unreachable(std::string text) { return SyncError(Kind::Unreachable, std::move(text)); }
SyncError SyncError::refused(std::uint16_t status, std::string message, std::optional<std::string> code) {
  SyncError s(Kind::Refused, std::move(message));
  s.status_ = status;
  s.code_ = std::move(code);
  return s;
}
SyncError SyncError::protocol(std::string text) { return SyncError(Kind::Protocol, std::move(text)); }
SyncError SyncError::rejected(std::string text) { return SyncError(Kind::Rejected, std::move(text)); }
SyncError SyncError::config(std::string text) { return SyncError(Kind::Config, std::move(text)); }

std::string SyncError::message() const {
  switch (kind_) {
    case Kind::Core: return core_error()->message();
    case Kind::Sealed: return "a sealed op could not be opened (wrong key or damaged)";
    case Kind::Unreachable: return "the sync server could not be reached: " + text_;
    case Kind::Refused: return fmt::format("the sync server refused the request ({}): {}", status_, text_);
    case Kind::Protocol:
    case Kind::Rejected:
    case Kind::Config: return text_;
  }
  return text_;
}

qarn_core::Error SyncError::into_core() const {
  if (const auto* e = core_error()) return *e;
  return qarn_core::Error::sync(message());
}

}  // namespace qarn_sync
