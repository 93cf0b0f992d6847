// The sentence and the log word of a sync error met by the app side.
#include "corvane/commands/sync_words.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace corvane::commands::sync {

using Kind = qarn_sync::SyncError::Kind;

std::string_view sync_category(const qarn_sync::SyncError& error) {
  switch (error.kind()) {
    case Kind::Core:
      return "database";
    case Kind::Sealed:
      return "crypto";
    case Kind::Unreachable:
      return "network";
    case Kind::Refused:
      return "relay refused";
    case Kind::Protocol:
      return "invalid";
    case Kind::Rejected:
      return "pairing";
    case Kind::Config:
      return "config";
  }
  return "config";
}

std::string sync_error(const qarn_sync::SyncError& error) {
  switch (error.kind()) {
    case Kind::Rejected:
    case Kind::Config:
      return error.text();
    case Kind::Unreachable:
      return "The sync server could not be reached. Check the connection and try again.";
    case Kind::Refused:
      return "The sync server refused the request. Try again later.";
    case Kind::Sealed:
      return "Sync data could not be opened. The sync key may be wrong.";
    case Kind::Protocol:
      return "The sync server's answer was not in the expected shape.";
    case Kind::Core:
      break;
  }
  return "Sync could not use the library. Try again.";
}

bool lasting_refusal(const qarn_sync::SyncError& error) {
  return error.is(Kind::Refused) && (error.status() == 401 || error.status() == 403 || error.status() == 410);
}

SyncView view(const std::optional<RunningStatus>& running, const std::optional<std::string>& problem) {
  SyncView out;
  if (!running) {
    out.error = problem;
    return out;
  }
  out.configured = true;
  out.relay_url = running->address;
  out.device_id = running->device_id;
  out.last_sync_at = running->last_sync_at;
  out.pending = static_cast<std::uint32_t>(std::min<std::uint64_t>(running->pending, UINT32_MAX));
  out.error = running->failure;
  return out;
}

}  // namespace corvane::commands::sync
