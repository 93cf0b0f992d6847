// Whether the user's login session is locked, from logind's `LockedHint` on
// the system bus: the session this program runs in (XDG_SESSION_ID), else
// the user's active session, else the user's first.
#pragma once

#include <memory>

#include "corvane/detect/screen_lock.hpp"

namespace corvane::platform {

std::shared_ptr<detect::ScreenLock> logind_screen_lock();

}  // namespace corvane::platform
