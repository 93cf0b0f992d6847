// The folder import's commands (import_scan.cpp, import_run.cpp).
#pragma once

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"

namespace corvane::commands::import_dir {

// "import_scan" (paths) and "import_run" (scanId, overrides, collectionId).
qarn_core::Awaitable<Reply> import_scan(Call call);
qarn_core::Awaitable<Reply> import_run(Call call);

}  // namespace corvane::commands::import_dir
