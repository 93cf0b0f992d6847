#include "corvane/platform/desktop_layers.hpp"

#include "corvane/desktop/hotkey.hpp"
#include "corvane/desktop/tray.hpp"
#include "corvane/desktop/tray_macos.hpp"
#include "corvane/detect/mark_hotkey.hpp"
#include "corvane/dictation/overlay.hpp"
#include "corvane/shell/app_nap.hpp"
#include "desktop_layer_parts.hpp"
#include "qarn_dictation/deliver.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::platform {

void install_desktop_layers(App& app) {
  app.states().manage<tray::TrayLayer>(indicator_tray(app));
  app.states().manage<tray_macos::MenuLayer>(gtk_app_menus());
  app.states().manage<hotkey::ShortcutLayer>(
      x11_shortcuts([&app](const hotkey::Shortcut& shortcut, hotkey::KeyState state) {
        qarn_log::catch_panic("hot key", [&] {
          // Call detection's mark chord is offered to it first.
          if (detect::hotkey::handle(app, shortcut, state == hotkey::KeyState::Released)) return;
          hotkey::on_shortcut(app, shortcut, state);
        });
      }));
  app.states().manage<mac_dialog::PanelLayer>(gtk_panels());
  app.states().manage<app_nap::NapLayer>(no_app_nap());
  app.states().manage<qarn_dictation::deliver::Desktop>(x11_delivery(app));
  app.states().manage<dictation::overlay::OverlayLayer>(gtk_overlay(app));
}

}  // namespace corvane::platform
