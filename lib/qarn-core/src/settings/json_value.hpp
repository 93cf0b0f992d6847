// The core's sources reach the settings JSON helpers by this name.
#pragma once

#include "qarn_core/settings/json_value.hpp"
