// The recordings worker's steps around the transfer jobs. Discovery finds
// the recordings of finished meetings that were never sent and queues their
// uploads, a few at a time.
#pragma once

#include <cstddef>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::blob_worker {

// Blocking: queues the uploads of at most 20 recordings that have neither a
// stored blob nor any upload row, newest meeting first, a meeting's tracks
// before its mixed file; gives how many it queued.
Result<std::size_t> discover_uploads(const blobs::BlobJobs& jobs);

}  // namespace qarn_sync::blob_worker
