// The agent server's hand-off job lease. `corvane mcp` runs beside the
// desktop program for as long as its agent keeps it, while the user may set
// sync up, switch it or disconnect it; the lease here follows the saved sync
// configuration. Before every claim and renewal it looks at the
// configuration's stamp and, when that changed, chooses its inner lease
// anew: the local lease without sync, the refusing lease when sync is set up
// but cannot be used, the relay's lease otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "qarn_core/db/db.hpp"
#include "qarn_core/runtime/lease.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_mcp::store {
class CoreStore;
}  // namespace qarn_mcp::store

namespace corvane::mcp {

// Opens the transport of a saved configuration.
using TransportOpener =
    std::function<qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>>(const qarn_sync::SyncConfig& config)>;

// Opens each configuration's transport with the program's connectors.
TransportOpener transports(qarn_sync::Connectors connectors);

// The lease the saved configuration calls for now. A configuration that
// cannot be used gives the refusing lease and one line on standard error;
// why it cannot is not reported.
std::shared_ptr<qarn_core::JobLease> lease_for(const std::filesystem::path& data_dir,
                                               const std::shared_ptr<qarn_core::Db>& db, const TransportOpener& open);

class ConfigLease final : public qarn_core::JobLease {
 public:
  ConfigLease(std::filesystem::path data_dir, std::shared_ptr<qarn_core::Db> db, TransportOpener open,
              qarn_sync::ConfigStamp stamp, std::shared_ptr<qarn_core::JobLease> lease);

  // The lease in force for the configuration saved now, rebuilt when its
  // stamp changed. A stamp that cannot be read leaves everything as it was.
  qarn_core::Result<std::shared_ptr<qarn_core::JobLease>> current();

  // Claims and renewals go through `current`; releasing, publishing and
  // catching up use the lease put in force last, so a job claimed through
  // the relay is still given back there after the user disconnected sync.
  qarn_core::Awaitable<qarn_core::Result<bool>> claim(std::string job_id, qarn_core::LeaseTime lease_time) override;
  qarn_core::Awaitable<qarn_core::Result<bool>> renew(std::string job_id, qarn_core::LeaseTime lease_time) override;
  qarn_core::Awaitable<qarn_core::Result<void>> release(std::string job_id) override;
  qarn_core::Awaitable<qarn_core::Result<bool>> publish(std::string job_id) override;
  qarn_core::Awaitable<qarn_core::Result<void>> catch_up() override;

 private:
  using Grant = qarn_core::Awaitable<qarn_core::Result<bool>> (qarn_core::JobLease::*)(std::string job_id,
                                                                                       qarn_core::LeaseTime lease_time);
  // A claim or renewal asked of the lease `current` gives.
  qarn_core::Awaitable<qarn_core::Result<bool>> through_current(Grant grant, std::string job_id,
                                                                qarn_core::LeaseTime lease_time);
  std::shared_ptr<qarn_core::JobLease> stored();

  const std::filesystem::path data_dir_;
  const std::shared_ptr<qarn_core::Db> db_;
  const TransportOpener open_;
  // Held while the stamp is read and a new lease is made, never during a
  // call of the inner lease.
  std::mutex mutex_;
  qarn_sync::ConfigStamp stamp_;
  std::shared_ptr<qarn_core::JobLease> lease_;
};

// The lease that follows the data folder's sync configuration, over `db`:
// the agent server's.
std::shared_ptr<ConfigLease> switching_lease(const std::filesystem::path& data_dir,
                                             const std::shared_ptr<qarn_core::Db>& db);

// Fits the opened store with the hand-off job lease that the data folder's
// sync configuration calls for. Never fails.
qarn_mcp::store::CoreStore with_relay_lease(qarn_mcp::store::CoreStore store, const std::filesystem::path& data_dir);

}  // namespace corvane::mcp
