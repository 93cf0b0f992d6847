// Connecting this device to the hosted sync service through the account the
// user is signed in to (`sync_connect_cloud`), and ending the wait for the
// account's sync key with its recovery code (`sync_use_recovery_code`, also
// called `sync_cloud_use_recovery_code`). Both hold the handle's connect
// lock across their requests, so that they never run beside each other or
// beside a poll of the key wait.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_view.hpp"

namespace corvane::commands::sync {

inline constexpr std::string_view kSignInFirst = "Sign in to your Orvek account first.";

// The name this device registers under when sync has none saved: the
// computer's name, else "This device".
std::string computer_name();

// Registers this device with the hosted service and saves and starts the
// finished configuration, or starts the key wait when another device must
// hand the key over. The overview, and the recovery code when this connect
// made the account's key; else the user's sentence.
qarn_core::Awaitable<SaidOr<FolderConnected>> connect_cloud(App& app, std::shared_ptr<SyncHandle> handle);

// Opens the account's recovery copy of the sync key with the code as typed
// and completes the waiting connect with it; the key wait runs again after a
// failure.
qarn_core::Awaitable<Said> use_recovery_code(std::shared_ptr<SyncHandle> handle, qarn_core::Secret code);

}  // namespace corvane::commands::sync
