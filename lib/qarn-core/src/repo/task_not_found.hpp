// The error of a task id that names no task.
#pragma once

#include <string>

#include <fmt/format.h>

#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

inline Error task_not_found(const std::string& id) { return Error::not_found(fmt::format("task {}", id)); }

}  // namespace qarn_core::repo
