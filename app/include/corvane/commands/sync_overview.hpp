// The sync overview the settings page draws, built afresh for every answer
// from the library, the sync handle and, within their limits, the server,
// the account and the sync folder. It never fails: a part that cannot
// deliver in time is replaced by its fallback. Most sync commands end by
// answering it.
#pragma once

#include <memory>
#include <string>

#include "corvane/app.hpp"
#include "corvane/commands/sync_handle.hpp"
#include "corvane/commands/sync_view.hpp"

namespace corvane::commands::sync {

// Whether the user is signed in to the account; not signed in when the
// program has no account handle or reading its view fails.
qarn_core::Awaitable<bool> account_facts(App& app);
// The overview of sync on this device.
qarn_core::Awaitable<SyncOverview> overview(std::shared_ptr<SyncHandle> handle, bool signed_in);
// `account_facts`, then `overview`, written as the command's answer.
qarn_core::Awaitable<std::string> overview_json(App& app, std::shared_ptr<SyncHandle> handle);

}  // namespace corvane::commands::sync
