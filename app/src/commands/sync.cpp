#include "corvane/commands/sync.hpp"

namespace corvane::commands::sync {

void poke_running(App& app) {
  if (auto handle = app.states().get<SyncHandle>()) handle->poke_running();
}

}  // namespace corvane::commands::sync
