// The running program's notice hooks for the ticker's stop notice: the
// window layer says whether the main window is in view, and notices go out
// as desktop notifications, which detection's notifications module posts.
// They live with program entry, which reaches both the shell's ticker and
// detection.
#pragma once

#include "corvane/shell/app.hpp"
#include "corvane/shell/ticker.hpp"

namespace corvane {

// The running program's hooks: the window layer says whether the main window
// is in view, and notices go out as desktop notifications.
NoticeHooks desktop_notice_hooks(App& app);

}  // namespace corvane
