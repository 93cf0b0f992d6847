// The sync handle's record, its locks and what it reads of the running sync:
// the running parts, the device list and the wake-ups.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <fmt/core.h>

#include "corvane/shell/runtime.hpp"
#include "corvane/sync/sync_blob_wiring.hpp"
#include "corvane/sync/sync_connectors.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/selection.hpp"

namespace corvane::commands::sync {
namespace {

namespace asio = boost::asio;

// The transport of a configuration, with this process as the writer of this
// device's own entry in a sync folder.
TransportOpener app_transports(const std::shared_ptr<qarn_core::Db>& db, const std::filesystem::path& data_dir) {
  auto connectors = corvane::sync::app_connectors(db, data_dir);
  connectors.folder = corvane::sync::folder_opener(data_dir, db, true);
  return [connectors = std::move(connectors)](const qarn_sync::SyncConfig& config) {
    return qarn_sync::transport::open(config, connectors);
  };
}

LoopRunner client_loop() {
  return [](std::shared_ptr<qarn_sync::client::SyncClient> client, qarn_sync::client::CancelToken token) {
    return qarn_sync::client::SyncClient::run(std::move(client), std::move(token));
  };
}

}  // namespace

qarn_core::Awaitable<void> time_limit(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

std::string devices_key(const qarn_sync::SyncConfig& config) {
  return fmt::format("{}\n{}\n{}\n{}", qarn_sync::method_text(config.method), config.relay_url,
                     config.domain.value_or(""), config.device_id);
}

SyncHandle::SyncHandle(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
                       std::shared_ptr<SwitchLease> lease, Seams seams)
    : data_dir_(std::move(data_dir)),
      db_(std::move(db)),
      lease_(std::move(lease)),
      open_(seams.open ? std::move(seams.open) : app_transports(db_, data_dir_)),
      reach_(seams.reach ? std::move(*seams.reach) : Reach::https(account_bearer(data_dir_, db_))),
      loop_(seams.loop ? std::move(seams.loop) : client_loop()),
      clock_(seams.clock ? std::move(seams.clock) : qarn_sync::client::steady_sync_clock()),
      poll_key_(seams.poll_key ? std::move(seams.poll_key) : hosted_key_poll()),
      connect_lock_(std::make_unique<qarn_support::AsyncLock>(runtime::context().get_executor())),
      wiring_(std::make_shared<const BlobWiring>(hold_all_wiring())) {}

SyncHandle::~SyncHandle() = default;

std::shared_ptr<SyncHandle> SyncHandle::make(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
                                             std::shared_ptr<SwitchLease> lease, Seams seams) {
  return std::shared_ptr<SyncHandle>(
      new SyncHandle(std::move(db), std::move(data_dir), std::move(lease), std::move(seams)));
}

void SyncHandle::set_settings_sink(std::shared_ptr<qarn_sync::settings_sync::SettingsSink> sink) {
  const std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

void SyncHandle::set_blob_wiring(BlobWiring wiring) {
  auto shared = std::make_shared<const BlobWiring>(std::move(wiring));
  const std::lock_guard lock(wiring_mutex_);
  wiring_ = std::move(shared);
}

BlobWiring SyncHandle::blob_wiring() const {
  const std::lock_guard lock(wiring_mutex_);
  return *wiring_;
}

std::unique_lock<std::timed_mutex> SyncHandle::change_lock() { return std::unique_lock(change_mutex_); }

std::pair<std::unique_lock<std::mutex>, Inner*> SyncHandle::inner() {
  return {std::unique_lock(state_mutex_), &inner_};
}

void SyncHandle::clear_running(std::string sentence) {
  auto [lock, state] = inner();
  lease_->set_unavailable();
  state->running.reset();
  state->problem = std::move(sentence);
}

std::optional<std::pair<qarn_sync::SyncConfig, std::shared_ptr<qarn_sync::Transport>>> SyncHandle::running_parts() {
  auto [lock, state] = inner();
  if (!state->running) return std::nullopt;
  return std::make_pair(state->running->config, state->running->transport);
}

std::shared_ptr<qarn_sync::client::SyncClient> SyncHandle::running_client() {
  auto [lock, state] = inner();
  if (!state->running) return nullptr;
  return state->running->client;
}

std::shared_ptr<qarn_sync::blob_worker::BlobWorker> SyncHandle::running_worker() {
  auto [lock, state] = inner();
  if (!state->running) return nullptr;
  return state->running->worker;
}

SyncView SyncHandle::status() {
  std::shared_ptr<qarn_sync::client::SyncClient> client;
  std::optional<std::string> problem;
  {
    auto [lock, state] = inner();
    if (state->running) client = state->running->client;
    else problem = state->problem;
  }
  if (!client) return view(std::nullopt, problem);
  auto read = client->status();
  return view(RunningStatus{.address = client->config().relay_url,
                            .device_id = client->config().device_id,
                            .last_sync_at = read.last_sync_at,
                            .pending = read.pending,
                            .failure = std::move(read.error)},
              std::nullopt);
}

qarn_core::Awaitable<std::vector<qarn_sync::DeviceInfo>> SyncHandle::devices(
    std::shared_ptr<qarn_sync::client::SyncClient> client) {
  using namespace qarn_support::race_operators;
  const std::string key = devices_key(client->config());
  if (auto fresh = cached_devices(key, true)) co_return std::move(*fresh);
  auto asking = client->devices();
  auto deadline = time_limit(kDevicesWait);
  auto won = co_await (std::move(asking) || std::move(deadline));
  if (won.index() == 1) co_return cached_devices(key, false).value_or(std::vector<qarn_sync::DeviceInfo>{});
  auto& listed = std::get<0>(won);
  if (!listed) {
    qarn_log::debug(kSyncTarget, "sync: device list not read ({})", sync_category(listed.error()));
    co_return cached_devices(key, false).value_or(std::vector<qarn_sync::DeviceInfo>{});
  }
  {
    auto [lock, state] = inner();
    state->device_cache = DeviceCache{std::chrono::steady_clock::now(), key, *listed};
  }
  co_return std::move(*listed);
}

std::optional<std::vector<qarn_sync::DeviceInfo>> SyncHandle::cached_devices(std::string_view key, bool fresh_only) {
  auto [lock, state] = inner();
  const auto& cache = state->device_cache;
  if (!cache || cache->key != key) return std::nullopt;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - cache->read_at);
  if (fresh_only && age >= kDevicesFresh) return std::nullopt;
  return cache->devices;
}

void SyncHandle::forget_devices() {
  auto [lock, state] = inner();
  state->device_cache.reset();
}

void SyncHandle::fetch_on_open(std::string_view meeting_id) {
  auto client = running_client();
  auto worker = running_worker();
  if (!client || !worker || client->config().method == qarn_sync::SyncMethod::cloud) return;
  if (auto known = client->known_capabilities(); known && !known->blobs) return;
  auto mode = qarn_sync::selection::recordings_mode(*db_);
  if (!mode) {
    qarn_log::debug(kSyncTarget, "sync: recordings mode not read ({})", sync_category(mode.error()));
    return;
  }
  if (*mode == qarn_sync::RecordingsMode::Off) return;
  // In "auto" the worker fetches on its own unless background downloads
  // are held.
  if (*mode == qarn_sync::RecordingsMode::Auto && blob_wiring().gate->background_downloads()) return;
  if (auto asked = worker->request_download(meeting_id); !asked) {
    qarn_log::debug(kSyncTarget, "sync: recording not asked for ({})", sync_category(asked.error()));
    return;
  }
  qarn_log::info(kSyncTarget, "sync: recording(s) asked for on open");
}

void SyncHandle::poke_running() {
  if (auto client = running_client()) client->poke();
  poke_blobs();
}

void SyncHandle::poke_blobs() {
  if (auto worker = running_worker()) worker->poke();
}

}  // namespace corvane::commands::sync
