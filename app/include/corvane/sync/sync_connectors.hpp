// What a sync transport is connected to: the sync-folder opener, which makes
// the folder transport's options from the data folder and the library each
// time it opens, and the connectors built from the library and the data
// folder alone, so that the agent server can open a transport of its own.
#pragma once

#include <filesystem>
#include <memory>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/folder/relay.hpp"
#include "qarn_sync/transport.hpp"

namespace corvane::sync {

// Whether Restricted mode is on, read afresh from the data folder's
// settings file: a missing file is off; a file that cannot be read, is not
// JSON or holds no boolean "work_pc_mode" is on.
bool restricted_mode(const std::filesystem::path& data_dir);

// The app's time spans of a folder transport: stuck after an hour, this
// device's entry touched every 10 minutes, devices behind for 6 hours
// reported, 20 seconds of pulling a round.
void use_app_timings(qarn_sync::folder::FolderOptions& options);

// The folder connector of `qarn_sync::transport::open`. `app_writer`: this
// process may change this device's own entry in the synced folder (the
// desktop program's running sync; not the agent server).
qarn_sync::folder::FolderRelay::Opener folder_opener(std::filesystem::path data_dir,
                                                     std::shared_ptr<qarn_core::Db> db, bool app_writer);

qarn_sync::Connectors app_connectors(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir);

}  // namespace corvane::sync
