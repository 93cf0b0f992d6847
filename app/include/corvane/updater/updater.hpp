// The self-updater as the rest of the app calls it: the service's start and
// what the settings commands tell it.
#pragma once

#include "corvane/updater/service.hpp"
