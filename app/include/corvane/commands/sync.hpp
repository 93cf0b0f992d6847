// The app's sync state as the other command modules see it. Sync registers
// it as a managed state once it runs; a command that asks for it works
// without it when it is not there.
#pragma once

#include <string_view>

namespace corvane::commands::sync {

class SyncHandle {
 public:
  virtual ~SyncHandle() = default;

  // Opening a meeting whose recording only the sync service holds: asks the
  // recordings worker to fetch it when this device's recordings mode says
  // so. Returns at once; the outcome is only logged, never reported.
  virtual void fetch_on_open(std::string_view meeting_id);
};

}  // namespace corvane::commands::sync
