// The devices of the sync group, managed from this device: giving this
// device a new sync name and taking another device out of the group. Both
// answer the fresh sync overview, whose device list shows the result.
// Leaving the group oneself is disconnecting, never a removal.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "corvane/bridge/bridge.hpp"
#include "corvane/shell/app.hpp"
#include "corvane/sync/sync_handle.hpp"

namespace corvane::commands::sync {

inline constexpr std::string_view kChooseDisconnect = "To stop syncing this device, choose Disconnect.";
// How long a rename waits for the server before the command answers anyway.
inline constexpr std::chrono::seconds kRenameWait{5};

// Saves `name` (trimmed) as this device's sync name and, while sync runs,
// tells the server; the server's answer is only logged.
qarn_core::Awaitable<Reply> rename_device(App& app, std::shared_ptr<SyncHandle> handle, std::string name);
// Asks the server of the running sync to forget the device `id`; one the
// server no longer knows counts as removed.
qarn_core::Awaitable<Reply> remove_device(App& app, std::shared_ptr<SyncHandle> handle, std::string id);

}  // namespace corvane::commands::sync
