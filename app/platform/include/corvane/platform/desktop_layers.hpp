// The desktop's layers behind the shell's small interfaces: the menu-bar
// item (an application indicator), the application menus (Ctrl+Q and the end
// of the event loop), the global shortcuts (key grabs on the X server), the
// file panels (GTK's file chooser) and App Nap, which this desktop does not
// have. The window layer registers them before the back end starts.
#pragma once

#include <memory>

#include "corvane/desktop/mac_dialog.hpp"
#include "corvane/shell/app.hpp"

namespace corvane::platform {

// Registers every layer as a managed state of `app`.
void install_desktop_layers(App& app);

// The file panels alone, for programs that run their own main loop.
std::shared_ptr<mac_dialog::PanelLayer> gtk_panels();

}  // namespace corvane::platform
