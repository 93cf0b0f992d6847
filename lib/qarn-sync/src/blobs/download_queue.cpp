// Queueing a meeting's downloads: every file its `track_blobs` rows name that
// is not in the meeting folder gets a download job, and a finished job whose
// file went missing is queued again from the start.
#include <system_error>

#include "qarn_core/library/paths.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/blobs.hpp"

namespace qarn_sync::blobs {
namespace {

struct BlobRowToFetch {
  std::string file;
  std::optional<std::string> kind;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> duration_ms;
  std::string blob_id;
  std::optional<std::int64_t> bytes;
  std::optional<std::string> sha256;
  std::optional<std::int64_t> part_bytes;
  std::optional<std::int64_t> parts;
};

// A name the app refuses is never looked up: its job fails with the name's
// sentence instead.
bool already_here(const std::filesystem::path& folder, const std::string& file) {
  if (!valid_file_name(file)) return false;
  std::error_code error;
  return std::filesystem::exists(folder / file, error);
}

}  // namespace

qarn_core::Result<std::size_t> BlobJobs::queue_download(std::string_view meeting_id) const {
  const auto folder = QARN_TRY(qarn_core::paths::meeting_dir_in(data_dir_, meeting_id));
  return db_->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<std::size_t> {
    const auto rows = QARN_TRY(conn.query_all(
        "SELECT file, kind, sample_rate, duration_ms, blob_id, bytes, sha256, part_bytes, parts FROM track_blobs "
        "WHERE meeting_id = ?1 ORDER BY file",
        {meeting_id}, [](const qarn_core::Row& row) {
          return BlobRowToFetch{row.text(0),      row.opt_text(1),  row.opt_int64(2), row.opt_int64(3), row.text(4),
                                row.opt_int64(5), row.opt_text(6), row.opt_int64(7), row.opt_int64(8)};
        }));
    const auto now = qarn_core::now_ms();
    std::size_t queued = 0;
    for (const auto& row : rows) {
      if (already_here(folder, row.file)) continue;
      const auto changed = QARN_TRY(conn.execute(
          "INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, kind, sample_rate, duration_ms, state, "
          "parts, part_bytes, parts_done, plain_bytes, plain_sha256, created_ms, updated_ms) "
          "VALUES (?1, 'down', ?2, ?3, ?4, ?5, ?6, 'queued', ?7, ?8, 0, ?9, ?10, ?11, ?11) "
          "ON CONFLICT (blob_id, direction) DO UPDATE SET state = 'queued', parts_done = 0, attempts = 0, "
          "next_try_ms = 0, last_error = NULL, updated_ms = excluded.updated_ms WHERE state = 'done'",
          {row.blob_id, meeting_id, row.file, row.kind, row.sample_rate, row.duration_ms, row.parts, row.part_bytes,
           row.bytes, row.sha256, now}));
      queued += static_cast<std::size_t>(changed);
    }
    return queued;
  });
}

}  // namespace qarn_sync::blobs
