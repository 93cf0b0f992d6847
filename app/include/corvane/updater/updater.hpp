// The self-updater as the rest of the app calls it. The updater service is not
// part of the program yet; its operations that other parts already call are
// here and do nothing until it lands.
#pragma once

#include "corvane/app.hpp"

namespace corvane::updater {

// Restricted mode was switched on: an update downloaded from the website and
// waiting to be installed is deleted and the person told. Nothing is
// downloaded while the updater is not there, so there is nothing to delete.
void work_pc_mode_switched_on(App& app);

}  // namespace corvane::updater
