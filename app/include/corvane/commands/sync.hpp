// The app's sync state as the other command modules see it. The sync service
// registers its implementation as a managed state once it runs; until then
// none is managed, and a command that asks for it works without it.
#pragma once

#include <string_view>

#include "corvane/app.hpp"

namespace corvane::commands::sync {

class SyncHandle {
 public:
  virtual ~SyncHandle() = default;

  // Opening a meeting whose recording only the sync service holds: asks the
  // recordings worker to fetch it when this device's recordings mode says
  // so. Returns at once; the outcome is only logged, never reported.
  virtual void fetch_on_open(std::string_view meeting_id) = 0;
  // Wakes the running sync loop and recordings worker; nothing when they do
  // not run. Returns at once and never fails.
  virtual void poke_running() = 0;
};

// Wakes sync after a settings change it reads (Restricted mode); nothing when
// sync is not there.
void poke_running(App& app);

}  // namespace corvane::commands::sync
