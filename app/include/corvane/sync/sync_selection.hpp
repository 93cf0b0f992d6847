// What this device syncs (`sync_set_selection`) and a cycle asked for at
// once (`sync_now`). Neither changes the configuration.
#pragma once

#include "corvane/sync/sync_handle.hpp"
#include "qarn_sync/selection.hpp"

namespace corvane::commands::sync {

// Saves which categories this device syncs (any combination, all four off
// too) and wakes the running loop and recordings worker so that their next
// round uses it. Blocks on the library: run it on the blocking pool.
Said set_selection(SyncHandle& handle, const qarn_sync::Selection& selection);
// Wakes the running sync loop for a cycle now; "Sync is not set up on this
// device yet." when no loop runs. Never blocks: the page calls it on the
// window's thread.
Said sync_now(SyncHandle& handle);

}  // namespace corvane::commands::sync
