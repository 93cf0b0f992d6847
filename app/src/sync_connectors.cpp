#include "corvane/sync_connectors.hpp"

namespace corvane::sync {

qarn_sync::Connectors app_connectors(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir) {
  return {.db = std::move(db), .data_dir = std::move(data_dir)};
}

}  // namespace corvane::sync
