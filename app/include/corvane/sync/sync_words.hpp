// What the app says about a sync error: one sentence for the user and one
// category word for the log. A sync error's own text may carry a server's
// reply, so only the sentences of the configuration and rejected-input
// kinds, which are the user's sentences already, are shown as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/sync/sync_view.hpp"
#include "qarn_sync/error.hpp"

namespace corvane::commands::sync {

// "database", "crypto", "network", "relay refused", "invalid", "pairing",
// "config".
std::string_view sync_category(const qarn_sync::SyncError& error);
std::string sync_error(const qarn_sync::SyncError& error);
// A refusal that asking again will not change: the hosted service no longer
// knows this device or the account.
bool lasting_refusal(const qarn_sync::SyncError& error);

// What the status of a running sync is made of: the running configuration's
// address and device id, and the client's own status.
struct RunningStatus {
  std::string address;
  std::string device_id;
  std::optional<std::int64_t> last_sync_at;
  std::uint64_t pending = 0;
  // The display text of the last failed cycle.
  std::optional<std::string> failure;
};

// The status record: of a running sync, or, with none, of an unconfigured
// device carrying the recorded problem.
SyncView view(const std::optional<RunningStatus>& running, const std::optional<std::string>& problem);

}  // namespace corvane::commands::sync
