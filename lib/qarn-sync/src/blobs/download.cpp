// The download path. This build keeps no download of its own yet: a download
// job waits queued, untouched, and is picked again later; nothing queues one
// until the download arrives.
#include "qarn_sync/blob_jobs.hpp"

namespace qarn_sync::blobs {

qarn_core::Awaitable<Step<void>> BlobJobs::down(Job& job, Capabilities capabilities) {
  (void)job;
  (void)capabilities;
  co_return std::unexpected(Stop::held());
}

}  // namespace qarn_sync::blobs
