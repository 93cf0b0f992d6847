#include "corvane/sync_connectors.hpp"

namespace corvane::sync {

// Neither the account session nor the sync-folder transport is part of this
// build yet: the hosted and folder methods stay "not available", a
// self-hosted relay opens on its address alone.
qarn_sync::Connectors app_connectors(std::shared_ptr<qarn_core::Db>, std::filesystem::path) { return {}; }

}  // namespace corvane::sync
