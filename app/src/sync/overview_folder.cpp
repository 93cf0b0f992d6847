// The overview's look into the sync folder: which other devices have not
// taken this device's changes for longer than the folder's grace period.
#include "corvane/sync/sync_connectors.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "qarn_sync/folder/relay.hpp"

namespace corvane::commands::sync {

std::optional<FolderReach> folder_reach_of(qarn_sync::SyncConfig config) {
  if (!config.domain) return std::nullopt;
  // The app's timings, but only a reader: no Restricted-mode test (the
  // caller made it), no hand-off lookup, and this device's entry untouched.
  qarn_sync::folder::FolderOptions options;
  corvane::sync::use_app_timings(options);
  options.writer = false;
  auto relay = qarn_sync::folder::FolderRelay::make(config.relay_url, *config.domain, config.device_id, config.key,
                                                    std::move(options));
  if (!relay) return std::nullopt;
  auto reach = relay->reach();
  if (!reach || !*reach) return std::nullopt;
  return FolderReach{.devices = std::move((*reach)->device_names), .since_ms = (*reach)->since_ms};
}

}  // namespace corvane::commands::sync
