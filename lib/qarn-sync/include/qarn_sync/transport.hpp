// The transport a sync method talks through, and how one is opened for a
// saved configuration. A transport needs more than the configuration: what
// the program connects it to (the account's credential, the sync folder).
#pragma once

#include <filesystem>
#include <memory>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync {

// One transport, shared by whoever syncs through it.
class Transport {
 public:
  virtual ~Transport() = default;
};

// What a transport may reach outside the running sync: the library (the
// account's credential is a sealed secret of its data folder) and the data
// folder itself.
struct Connectors {
  std::shared_ptr<qarn_core::Db> db;
  std::filesystem::path data_dir;
};

namespace transport {

// The transport of the configured method. No method can be opened in this
// build yet: every configuration is refused with "This way of syncing is not
// available yet.".
Result<std::shared_ptr<Transport>> open(const SyncConfig& config, const Connectors& connectors);

}  // namespace transport
}  // namespace qarn_sync
