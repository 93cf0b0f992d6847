#include "corvane/updater/updater.hpp"

namespace corvane::updater {

void work_pc_mode_switched_on(App&) {}

}  // namespace corvane::updater
