// The desktop's notifications: a notification server on the session bus
// (org.freedesktop.Notifications), reached through GDBus and libnotify.
#pragma once

#include <memory>

#include "corvane/detect/notify_macos.hpp"

namespace corvane::platform {

// The app's notifier: "allowed" when a notification server answers,
// "not_shown" when none does (no session bus, nobody owning the name).
std::shared_ptr<detect::notify_macos::Notifier> desktop_notifier();

}  // namespace corvane::platform
