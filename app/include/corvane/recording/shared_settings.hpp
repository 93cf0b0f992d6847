// The settings in force, as the shared state holds them and the recorder's
// live backend reads them when it files a meeting and opens the devices. It
// is declared here, below the shared state (state.hpp), so that the recorder
// reads the settings without reaching up into the state that owns it.
#pragma once

#include <mutex>

#include "qarn_core/settings/settings.hpp"

namespace corvane::state {

// The settings in force, replaced whole and read by copy.
struct SharedSettings {
  mutable std::mutex mutex;
  qarn_core::settings::Settings value;
};

}  // namespace corvane::state
