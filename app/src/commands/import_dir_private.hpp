// The folder import's commands (import_scan.cpp, import_run.cpp) and the
// audio stage of a run (import_audio.cpp).
#pragma once

#include <filesystem>

#include "corvane/commands/bridge.hpp"
#include "corvane/commands/mod.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/importer/apply.hpp"

namespace corvane::commands::import_dir {

// "import_scan" (paths) and "import_run" (scanId, overrides, collectionId).
qarn_core::Awaitable<Reply> import_scan(Call call);
qarn_core::Awaitable<Reply> import_run(Call call);

// Brings one meeting's audio in and leaves the meeting in status
// processing; answers the user sentence of what went wrong.
Answered<void> put_audio_in(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                            const qarn_core::importer::apply::PendingAudio& pending);

}  // namespace corvane::commands::import_dir
