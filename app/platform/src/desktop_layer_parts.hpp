// The makers of the desktop's layers, each in a file of its own.
#pragma once

#include <functional>
#include <memory>

#include "corvane/desktop/hotkey.hpp"
#include "corvane/desktop/tray.hpp"
#include "corvane/desktop/tray_macos.hpp"
#include "corvane/shell/app.hpp"
#include "corvane/shell/app_nap.hpp"

namespace qarn_dictation::deliver {
class Desktop;
}

namespace corvane::dictation::overlay {
class OverlayLayer;
}

namespace corvane::platform {

// An application indicator on the session bus (StatusNotifierItem), or the
// panel's tray where no indicator host runs. Its changes run through `app`'s
// main thread.
std::shared_ptr<tray::TrayLayer> indicator_tray(App& app);

// Ctrl+Q on the program's windows, and the application's shutdown signal.
std::shared_ptr<tray_macos::MenuLayer> gtk_app_menus();

// Passive key grabs on the X server's root window; `handler` runs on the main
// thread for every press and release of a grabbed chord.
using ShortcutHandler = std::function<void(const hotkey::Shortcut&, hotkey::KeyState)>;
std::shared_ptr<hotkey::ShortcutLayer> x11_shortcuts(ShortcutHandler handler);

// Dictation's delivery into the focused program: XTest keys and the GTK
// clipboard, whose work `app` runs on the main thread.
std::shared_ptr<qarn_dictation::deliver::Desktop> x11_delivery(App& app);

// The dictation pill's GTK window, built and changed on `app`'s main thread.
std::shared_ptr<dictation::overlay::OverlayLayer> gtk_overlay(App& app);

// Holds nothing: this desktop does not nap programs.
std::shared_ptr<app_nap::NapLayer> no_app_nap();

}  // namespace corvane::platform
