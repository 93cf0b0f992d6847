// What call detection's service tells the rest of the app. So far only the
// inputs of the open-at-login decision, which the settings commands and the
// end of onboarding read; the detection service itself is not part of the
// program yet, so its start-at-login setting reads as unknown.
#pragma once

#include <optional>

#include "corvane/app.hpp"

namespace corvane::detect::service {

struct LoginKey {
  // Restricted mode: the app is never started at login.
  bool restricted = true;
  // Call detection's `start_at_login`; none while detection is not running,
  // which the callers treat as off.
  std::optional<bool> start_at_login;
};

// Reads Restricted mode from the shared settings (on while the shared state is
// not there), so a value saved a moment ago is seen. Never fails.
LoginKey login_key(App& app);

}  // namespace corvane::detect::service
