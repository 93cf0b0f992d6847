// Whether the user's login session is locked, as always-on listening asks it
// before it keeps the microphone open. The platform layer registers its
// reader as managed state at start-up; without one the screen counts as
// unlocked.
#pragma once

#include <string>

#include "qarn_support/result.hpp"

namespace corvane::detect {

class ScreenLock {
 public:
  virtual ~ScreenLock() = default;
  // The error says why the answer cannot be read.
  virtual qarn_support::Result<bool, std::string> locked() = 0;
};

}  // namespace corvane::detect
