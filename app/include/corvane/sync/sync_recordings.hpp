// Recordings on this device: whether and when it downloads the recordings
// other devices made (`sync_set_recordings_mode`), and one meeting's
// recordings asked for now (`sync_download_recording`). Uploads follow the
// selection alone and are not steered here. Both works block (database) and
// run on the blocking pool.
#pragma once

#include <optional>
#include <string_view>

#include "corvane/sync/sync_handle.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/relay_api.hpp"
#include "qarn_sync/selection.hpp"

namespace corvane::commands::sync {

// Why recordings cannot sync with `method`, given the server capabilities
// the client has cached; none when they can, or when nothing is cached yet
// to say they cannot.
std::optional<std::string_view> recordings_refusal(qarn_sync::SyncMethod method,
                                                   const std::optional<qarn_sync::Capabilities>& known);

// Asks the running recordings worker for the meeting's recordings. The id
// is trimmed and upper-cased first.
Said download_recording(SyncHandle& handle, std::string_view meeting_id);
// Saves this device's recordings mode and wakes the running worker so that
// it acts on it at once.
Said set_recordings_mode(SyncHandle& handle, qarn_sync::RecordingsMode mode);

}  // namespace corvane::commands::sync
