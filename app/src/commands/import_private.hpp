// The entries the import module's files add to its command table.
#pragma once

#include <vector>

#include "corvane/commands/import.hpp"

namespace corvane::commands::import {

// "import_recording" (import_recording.cpp).
std::vector<Command> recording_commands();
// "pick_audio_file", "pick_audio_files" and "import_pick_folder" (import_pickers.cpp).
std::vector<Command> picker_commands();

}  // namespace corvane::commands::import
