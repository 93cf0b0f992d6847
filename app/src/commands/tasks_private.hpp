// The entries of the task commands that live in files of their own: those
// looking across the library (tasks_across.cpp) and the CSV export
// (tasks_csv_export.cpp).
#pragma once

#include <vector>

#include "corvane/bridge/bridge.hpp"

namespace corvane::commands::tasks {

std::vector<Command> across_commands();
std::vector<Command> csv_export_commands();

}  // namespace corvane::commands::tasks
