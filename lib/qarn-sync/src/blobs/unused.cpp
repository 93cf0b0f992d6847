// Relay deletions for blobs that another device's op left unused. Remote
// writes run with the `applying` marker set, which keeps the deletion
// trigger of `track_blobs` quiet, so the apply reads a meeting's blobs before
// it rewrites them and queues the deletions itself afterwards.
#include "qarn_core/time/clock.hpp"
#include "qarn_sync/blobs.hpp"

namespace qarn_sync::blobs {

Result<std::vector<BlobFile>> blob_ids_in(qarn_core::Conn& conn, std::string_view meeting_id) {
  return conn.query_all("SELECT blob_id, file FROM track_blobs WHERE meeting_id = ?1", {meeting_id},
                        [](const qarn_core::Row& row) { return BlobFile{row.text(0), row.text(1)}; });
}

Result<std::size_t> queue_unused_in(qarn_core::Conn& conn, std::string_view meeting_id,
                                    std::span<const BlobFile> blobs) {
  const auto now = qarn_core::now_ms();
  std::size_t queued = 0;
  for (const auto& [blob, file] : blobs) {
    const auto used =
        QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM track_blobs WHERE blob_id = ?1)", {blob}));
    if (used != 0) continue;
    const auto inserted = QARN_TRY(conn.execute(
        "INSERT OR IGNORE INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms) "
        "VALUES (?1, 'delete', ?2, ?3, 'queued', ?4, ?4)",
        {blob, meeting_id, file, now}));
    queued += static_cast<std::size_t>(inserted);
    // A download of a blob nothing uses is called off; an active one is
    // left to finish or fail.
    QARN_CHECK(conn.execute(
        "DELETE FROM sync_blobs WHERE blob_id = ?1 AND direction = 'down' AND state IN ('queued', 'failed')",
        {blob}));
  }
  return queued;
}

}  // namespace qarn_sync::blobs
