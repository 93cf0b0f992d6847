// Joining and leaving sync on this device: connecting a sync folder (a new
// group, or one another device made there), showing this device's recovery
// code again, and disconnecting. Each work blocks and runs on the blocking
// pool; the commands (`sync_pick_folder`, `sync_connect_folder`,
// `sync_recovery_code`, `sync_cloud_recovery_code`, `sync_disconnect`) are
// entries of the sync page's command module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/sync/sync_handle.hpp"
#include "qarn_core/keys/seal.hpp"

namespace corvane::commands::sync {

inline constexpr std::string_view kEnterSyncFolder = "Enter the full path of a folder your cloud drive syncs.";
inline constexpr std::string_view kChooseSyncFolder = "Choose the folder your cloud drive syncs";
inline constexpr std::string_view kNoCodeHere =
    "This device has no recovery code to show. Show it on another device that syncs.";
inline constexpr std::string_view kNotAvailableYet = "This is not available yet.";

// Connects this device to the sync folder at `path` (trimmed; it must be
// absolute): with `code`, joins the group found there; without, makes a new
// group and answers its recovery code. A create whose save or start fails
// is taken back before its sentence is answered.
SaidOr<std::optional<qarn_core::Secret>> connect_folder(SyncHandle& handle, std::string_view path,
                                                        const std::optional<qarn_core::Secret>& code);

// The recovery code of the configuration in force (the running one, else
// the saved one): the hosted account's stored code, or the sync folder's.
// Showing the hosted code clears its "still to show" note.
SaidOr<qarn_core::Secret> recovery_code(SyncHandle& handle);

// Takes this device out of sync: stops what runs, removes the saved
// configuration with its secrets and keys and the hosted connection state,
// and lets hand-offs run locally. The device name, the selection and the
// recordings mode stay.
Said disconnect(SyncHandle& handle);

// After the configuration was removed: nothing runs, no problem or cached
// list is kept and hand-offs run locally. Takes the state lock.
void settle_off(SyncHandle& handle);

}  // namespace corvane::commands::sync
