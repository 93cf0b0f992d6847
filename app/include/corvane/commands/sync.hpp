// The wake-ups that other command modules give sync: opening a meeting may
// ask for its recordings, a settings change wakes the loop and the
// recordings worker, a finished transcription wakes the worker. The sync
// handle (sync_handle.hpp) answers them once the back-end start registered
// it; until then, or when sync's start failed, none is managed and a caller
// works without it.
#pragma once

#include <string_view>

#include "corvane/shell/app.hpp"

namespace corvane::commands::sync {

class SyncWakeups {
 public:
  virtual ~SyncWakeups() = default;

  // Opening a meeting whose recording only the sync service holds: asks the
  // recordings worker to fetch it when this device's recordings mode says
  // so. Returns at once; the outcome is only logged, never reported.
  virtual void fetch_on_open(std::string_view meeting_id) = 0;
  // Wakes the running sync loop and recordings worker; nothing when they do
  // not run. Returns at once and never fails.
  virtual void poke_running() = 0;
  // Wakes the running recordings worker; nothing when it does not run.
  virtual void poke_blobs() = 0;
};

// Wakes sync after a settings change it reads (Restricted mode); nothing when
// sync is not there.
void poke_running(App& app);
// Wakes the recordings worker after a transcription finished.
void poke_blobs(App& app);

}  // namespace corvane::commands::sync
