// Starting and stopping the sync loop of the desktop program.
#include "corvane/sync_service.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "corvane/runtime.hpp"
#include "corvane/sync_connectors.hpp"
#include "corvane/sync_settings.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/client.hpp"

namespace corvane::sync_service {

SyncService::SyncService() : token_(std::make_unique<qarn_sync::client::CancelToken>()) {}
SyncService::~SyncService() = default;

std::shared_ptr<SyncService> SyncService::start(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
                                                std::shared_ptr<qarn_sync::settings_sync::SettingsSink> sink) {
  auto service = std::make_shared<SyncService>();
  auto config = qarn_sync::SyncConfig::load(data_dir, *db);
  if (!config) {
    qarn_log::warn(kTarget, "sync: the saved sync settings could not be read: {}", config.error().message());
    return service;
  }
  if (!*config) {
    qarn_log::info(kTarget, "sync: not set up on this device");
    return service;
  }
  auto transport = qarn_sync::transport::open(**config, sync::app_connectors(db, data_dir));
  if (!transport) {
    qarn_log::warn(kTarget, "sync: {}", transport.error().message());
    return service;
  }
  auto executor = boost::asio::make_strand(runtime::context());
  auto made = qarn_sync::client::SyncClient::create(std::move(**config), db, std::move(*transport), executor);
  if (!made) {
    qarn_log::warn(kTarget, "sync: {}", made.error().message());
    return service;
  }
  auto client = sync_settings::wire(std::move(*made), data_dir, std::move(sink));
  auto task = std::make_shared<LoopEnd>();
  {
    const std::lock_guard lock(service->mutex_);
    service->client_ = client;
    service->task_ = task;
  }
  auto loop = qarn_sync::client::SyncClient::run(std::move(client), *service->token_);
  // The loop logs its own failures; only its end matters here.
  boost::asio::co_spawn(executor, std::move(loop), [task](std::exception_ptr) { task->end(); });
  return service;
}

void SyncService::fetch_on_open(std::string_view meeting_id) {
  // Recordings travel with the recordings worker, which this build does not
  // run yet.
  qarn_log::debug(kTarget, "sync: no recordings worker to fetch {}", meeting_id);
}

void SyncService::poke_running() {
  if (auto running = client()) running->poke();
}

std::shared_ptr<qarn_sync::client::SyncClient> SyncService::client() const {
  const std::lock_guard lock(mutex_);
  return client_;
}

void SyncService::stop(std::chrono::milliseconds limit) {
  token_->cancel();
  std::shared_ptr<LoopEnd> task;
  {
    const std::lock_guard lock(mutex_);
    task = std::exchange(task_, nullptr);
    client_.reset();
  }
  if (task && !task->wait(limit)) qarn_log::warn(kTarget, "quit: sync did not stop in time");
}

void start(App& app, const std::filesystem::path& db_path, const std::filesystem::path& data_dir) {
  auto db = qarn_core::Db::open(db_path);
  if (!db) {
    qarn_log::error(kTarget, "sync: the library could not be opened: {}", db.error().message());
    return;
  }
  auto sink = app.states().get<qarn_sync::settings_sync::SettingsSink>();
  auto service = SyncService::start(std::make_shared<qarn_core::Db>(std::move(*db)), data_dir, std::move(sink));
  app.states().manage<commands::sync::SyncHandle>(service);
  app.states().manage(std::move(service));
}

void stop(App& app) {
  if (auto service = app.states().get<SyncService>()) service->stop(kQuitWait);
}

}  // namespace corvane::sync_service
