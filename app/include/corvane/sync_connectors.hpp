// What a sync transport is connected to outside the desktop program's
// running sync: built from the library and the data folder alone, so that the
// agent server can open a transport of its own.
#pragma once

#include <filesystem>
#include <memory>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/transport.hpp"

namespace corvane::sync {

qarn_sync::Connectors app_connectors(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir);

}  // namespace corvane::sync
