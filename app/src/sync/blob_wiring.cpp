// The wiring the sync handle holds until the app's is set.
#include "corvane/sync/sync_blob_wiring.hpp"

namespace corvane::commands::sync {

BlobWiring hold_all_wiring() {
  return {.gate = std::make_shared<HoldAll>(),
          .options = std::make_shared<const std::function<qarn_sync::blobs::BlobOptions()>>(
              [] { return qarn_sync::blobs::BlobOptions{}; }),
          .on_downloaded = nullptr};
}

}  // namespace corvane::commands::sync
