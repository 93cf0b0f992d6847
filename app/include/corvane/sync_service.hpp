// The app's sync service: at back-end start it loads the saved sync
// configuration and, when there is one, runs the sync client's loop on the
// program's run time with a library connection of its own; it stops at
// quit. It is the managed `SyncHandle` other commands poke.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "corvane/app.hpp"
#include "corvane/commands/sync.hpp"
#include "corvane/loop_end.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_sync/settings_sync.hpp"

namespace qarn_sync::client {
class SyncClient;
class CancelToken;
}  // namespace qarn_sync::client

namespace corvane::sync_service {

inline constexpr std::string_view kTarget = "corvane::sync_service";
inline constexpr std::chrono::seconds kQuitWait{2};

class SyncService final : public commands::sync::SyncHandle {
 public:
  // Nothing runs when sync is not set up or its configuration cannot be
  // used; that is logged.
  static std::shared_ptr<SyncService> start(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
                                            std::shared_ptr<qarn_sync::settings_sync::SettingsSink> sink);
  SyncService();
  ~SyncService() override;

  void fetch_on_open(std::string_view meeting_id) override;
  void poke_running() override;

  // The running client, none when sync does not run.
  std::shared_ptr<qarn_sync::client::SyncClient> client() const;
  // Cancels the loop and waits up to `limit` for it to end.
  void stop(std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<qarn_sync::client::SyncClient> client_;
  std::unique_ptr<qarn_sync::client::CancelToken> token_;
  std::shared_ptr<LoopEnd> task_;
};

// Starts the service over its own connection to the library at `db_path`
// and registers it.
void start(App& app, const std::filesystem::path& db_path, const std::filesystem::path& data_dir);
void stop(App& app);

}  // namespace corvane::sync_service
