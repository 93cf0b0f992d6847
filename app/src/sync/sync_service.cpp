// The sync step of the back-end start, and sync's stop at quit.
#include "corvane/sync/sync_service.hpp"

#include "corvane/commands/sync_switch_lease.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/sync/sync_blobs.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/settings_sync.hpp"

namespace corvane::sync_service {

void start(App& app, const std::filesystem::path& db_path, const std::filesystem::path& data_dir) {
  // Refusing until the saved configuration has been looked at; without a
  // handle it stays so for the whole run.
  auto lease = std::make_shared<commands::sync::SwitchLease>();
  app.states().manage(lease);
  auto db = qarn_core::Db::open(db_path);
  if (!db) {
    qarn_log::error(kTarget, "cannot open the database for sync: {}; hand-offs wait this run", db.error().message());
    return;
  }
  auto handle = commands::sync::SyncHandle::make(std::make_shared<qarn_core::Db>(std::move(*db)), data_dir, lease);
  if (auto sink = app.states().get<qarn_sync::settings_sync::SettingsSink>()) handle->set_settings_sink(sink);
  if (auto state = app.states().get<state::AppState>()) handle->set_blob_wiring(sync_blobs::for_app(app, *state));
  handle->start_saved();
  app.states().manage<commands::sync::SyncWakeups>(handle);
  app.states().manage(std::move(handle));
}

void stop(App& app) {
  if (auto handle = app.states().get<commands::sync::SyncHandle>()) handle->stop(commands::sync::kQuitStopLimit);
}

}  // namespace corvane::sync_service
