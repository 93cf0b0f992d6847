#include "corvane/sync/sync.hpp"

namespace corvane::commands::sync {

void poke_running(App& app) {
  if (auto handle = app.states().get<SyncWakeups>()) handle->poke_running();
}

void poke_blobs(App& app) {
  if (auto handle = app.states().get<SyncWakeups>()) handle->poke_blobs();
}

}  // namespace corvane::commands::sync
