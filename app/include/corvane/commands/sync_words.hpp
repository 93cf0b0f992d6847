// What the app says about a sync error: one sentence for the user and one
// category word for the log. A sync error's own text may carry a server's
// reply, so only the sentences of the configuration and rejected-input
// kinds, which are the user's sentences already, are shown as they are.
#pragma once

#include <string>
#include <string_view>

#include "qarn_sync/error.hpp"

namespace corvane::commands::sync {

// "database", "crypto", "network", "relay refused", "invalid", "pairing",
// "config".
std::string_view sync_category(const qarn_sync::SyncError& error);
std::string sync_error(const qarn_sync::SyncError& error);
// A refusal that asking again will not change: the hosted service no longer
// knows this device or the account.
bool lasting_refusal(const qarn_sync::SyncError& error);

}  // namespace corvane::commands::sync
