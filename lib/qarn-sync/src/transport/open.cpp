// The transport of a saved configuration, made whenever the sync handle
// starts or switches methods and by the agent server for hand-off leases.
#include "qarn_sync/cloud/cloud_transport.hpp"
#include "qarn_sync/http_transport.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::transport {
namespace {

SyncError not_available() { return SyncError::config(std::string(kNotAvailable)); }

}  // namespace

Result<std::shared_ptr<Transport>> open(const SyncConfig& config, const Connectors& connectors) {
  switch (config.method) {
    case SyncMethod::self_hosted:
      // No bearer here: the relay client puts the device token into each
      // request itself.
      return QARN_TRY(HttpTransport::create(config.relay_url));
    case SyncMethod::cloud: {
      if (!connectors.bearer) return std::unexpected(not_available());
      std::shared_ptr<Transport> https = QARN_TRY(HttpTransport::create(config.relay_url));
      return cloud::transport_over(std::move(https), config, connectors.bearer);
    }
    case SyncMethod::folder:
      if (!connectors.folder) return std::unexpected(not_available());
      return connectors.folder(config);
  }
  return std::unexpected(not_available());
}

}  // namespace qarn_sync::transport
