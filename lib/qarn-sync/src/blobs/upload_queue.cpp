// Queueing the upload of one recording file: a file that already has an open
// upload keeps it, so discovery and a retry never send one file twice.
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync::blobs {

Result<std::string> BlobJobs::queue_upload(std::string_view meeting_id, std::string_view file,
                                           const std::optional<std::string>& kind,
                                           std::optional<std::int64_t> sample_rate,
                                           std::optional<std::int64_t> duration_ms) const {
  if (!is_ulid(meeting_id) || !valid_file_name(file) || !valid_kind(kind))
    return std::unexpected(SyncError::config(std::string(kBadRecordingName)));
  return db_->with_tx([&](qarn_core::Conn& conn) -> Result<std::string> {
    auto open = QARN_TRY(conn.query_opt_text(
        "SELECT blob_id FROM sync_blobs WHERE direction = 'up' AND meeting_id = ?1 AND file = ?2 "
        "AND state IN ('queued', 'active', 'failed') ORDER BY created_ms DESC LIMIT 1",
        {meeting_id, file}));
    if (open) return std::move(*open);
    auto blob_id = qarn_core::new_id();
    QARN_CHECK(conn.execute(
        "INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, kind, sample_rate, duration_ms, state, "
        "created_ms, updated_ms) VALUES (?1, 'up', ?2, ?3, ?4, ?5, ?6, 'queued', ?7, ?7)",
        {blob_id, meeting_id, file, kind, sample_rate, duration_ms, qarn_core::now_ms()}));
    return blob_id;
  });
}

}  // namespace qarn_sync::blobs
