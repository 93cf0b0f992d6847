// The agent server's hand-off job lease, which follows the saved sync configuration.
#include "corvane/sync/mcp_lease.hpp"

#include <cstdio>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/core.h>

#include "corvane/shell/runtime.hpp"
#include "corvane/sync/sync_connectors.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/lease.hpp"

namespace corvane::mcp {
namespace {

using qarn_core::Awaitable;
using qarn_core::JobLease;
using qarn_core::LeaseTime;
using qarn_core::Result;

std::shared_ptr<JobLease> refuse() {
  fmt::print(stderr, "{}\n", qarn_core::kSyncNotWorking);
  return std::make_shared<qarn_core::UnavailableLease>();
}

}  // namespace

TransportOpener transports(qarn_sync::Connectors connectors) {
  return [connectors = std::move(connectors)](const qarn_sync::SyncConfig& config) {
    return qarn_sync::transport::open(config, connectors);
  };
}

std::shared_ptr<JobLease> lease_for(const std::filesystem::path& data_dir, const std::shared_ptr<qarn_core::Db>& db,
                                    const TransportOpener& open) {
  auto config = qarn_sync::SyncConfig::load(data_dir, *db);
  if (!config) return refuse();
  if (!*config) return std::make_shared<qarn_core::LocalLease>();
  auto transport = open(**config);
  if (!transport) return refuse();
  // A client beside the desktop program's own: it only reads the saved
  // stamp, so a claim fails once the desktop program saves other settings.
  auto client = qarn_sync::client::SyncClient::alongside(std::move(**config), db, std::move(*transport),
                                                         boost::asio::make_strand(runtime::context()));
  if (!client) return refuse();
  return std::make_shared<qarn_sync::lease::RelayLease>(std::move(*client));
}

ConfigLease::ConfigLease(std::filesystem::path data_dir, std::shared_ptr<qarn_core::Db> db, TransportOpener open,
                         qarn_sync::ConfigStamp stamp, std::shared_ptr<JobLease> lease)
    : data_dir_(std::move(data_dir)),
      db_(std::move(db)),
      open_(std::move(open)),
      stamp_(std::move(stamp)),
      lease_(std::move(lease)) {}

Result<std::shared_ptr<JobLease>> ConfigLease::current() {
  std::lock_guard lock(mutex_);
  auto stamp = qarn_sync::SyncConfig::stamp(*db_);
  if (!stamp) return qarn_core::fail(stamp.error().into_core());
  if (*stamp == stamp_) return lease_;
  lease_ = lease_for(data_dir_, db_, open_);
  stamp_ = std::move(*stamp);
  return lease_;
}

std::shared_ptr<JobLease> ConfigLease::stored() {
  std::lock_guard lock(mutex_);
  return lease_;
}

Awaitable<Result<bool>> ConfigLease::through_current(Grant grant, std::string job_id, LeaseTime lease_time) {
  auto inner = current();
  if (!inner) co_return qarn_core::fail(std::move(inner).error());
  auto lease = std::move(*inner);
  auto call = ((*lease).*grant)(std::move(job_id), lease_time);
  co_return co_await std::move(call);
}

Awaitable<Result<bool>> ConfigLease::claim(std::string job_id, LeaseTime lease_time) {
  return through_current(&JobLease::claim, std::move(job_id), lease_time);
}

Awaitable<Result<bool>> ConfigLease::renew(std::string job_id, LeaseTime lease_time) {
  return through_current(&JobLease::renew, std::move(job_id), lease_time);
}

Awaitable<Result<void>> ConfigLease::release(std::string job_id) {
  auto lease = stored();
  auto call = lease->release(std::move(job_id));
  co_return co_await std::move(call);
}

Awaitable<Result<bool>> ConfigLease::publish(std::string job_id) {
  auto lease = stored();
  auto call = lease->publish(std::move(job_id));
  co_return co_await std::move(call);
}

Awaitable<Result<void>> ConfigLease::catch_up() {
  auto lease = stored();
  auto call = lease->catch_up();
  co_return co_await std::move(call);
}

std::shared_ptr<ConfigLease> switching_lease(const std::filesystem::path& data_dir,
                                             const std::shared_ptr<qarn_core::Db>& db) {
  TransportOpener open = transports(sync::app_connectors(db, data_dir));
  // A stamp that cannot be read now is read again at the first claim.
  auto stamp = qarn_sync::SyncConfig::stamp(*db);
  auto first = lease_for(data_dir, db, open);
  return std::make_shared<ConfigLease>(data_dir, db, std::move(open),
                                       stamp ? std::move(*stamp) : qarn_sync::ConfigStamp{}, std::move(first));
}

qarn_mcp::store::CoreStore with_relay_lease(qarn_mcp::store::CoreStore store, const std::filesystem::path& data_dir) {
  auto lease = switching_lease(data_dir, store.db());
  return std::move(store).with_lease(std::move(lease));
}

}  // namespace corvane::mcp
