#include "corvane/detect/service.hpp"

#include "corvane/state.hpp"

namespace corvane::detect::service {

LoginKey login_key(App& app) {
  LoginKey key;
  if (auto shared = app.states().get<state::AppState>()) key.restricted = shared->settings().work_pc_mode;
  // Call detection registers its service and settings here once it runs.
  return key;
}

}  // namespace corvane::detect::service
