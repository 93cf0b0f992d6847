#include "qarn_sync/transport.hpp"

namespace qarn_sync::transport {

Result<std::shared_ptr<Transport>> open(const SyncConfig&, const Connectors&) {
  return std::unexpected(SyncError::config("This way of syncing is not available yet."));
}

}  // namespace qarn_sync::transport
