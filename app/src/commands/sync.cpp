// The wake-ups that other command modules give sync: opening a meeting may ask for its recordings, a settings change
// wakes the loop and the recordings worker, a finished transcription wakes the worker.
#include "corvane/commands/sync.hpp"

namespace corvane::commands::sync {

void poke_running(App& app) {
  if (auto handle = app.states().get<SyncWakeups>()) handle->poke_running();
}

void poke_blobs(App& app) {
  if (auto handle = app.states().get<SyncWakeups>()) handle->poke_blobs();
}

}  // namespace corvane::commands::sync
