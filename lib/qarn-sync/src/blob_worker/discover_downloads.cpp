// Finding the meetings whose recordings are not on this device: every stored
// blob of an existing meeting without an open download whose file is not in
// the meeting folder, newest meeting first, twenty meetings at a time.
#include <algorithm>
#include <system_error>
#include <vector>

#include "qarn_core/library/paths.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync::blob_worker {
namespace {

constexpr std::size_t kMostMeetingsPerCall = 20;

struct StoredBlobFile {
  std::string meeting_id;
  std::string file;
};

// A name the app refuses counts as missing, so its job can fail with the
// name's sentence; a meeting without a folder path counts as present.
bool file_missing(const std::filesystem::path& data_dir, const StoredBlobFile& row) {
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, row.meeting_id);
  if (!folder) return false;
  if (!blobs::valid_file_name(row.file)) return true;
  std::error_code error;
  return !std::filesystem::is_regular_file(*folder / row.file, error);
}

}  // namespace

Result<std::size_t> discover_downloads(const blobs::BlobJobs& jobs) {
  auto read = jobs.db()->with_conn([](qarn_core::Conn& conn) {
    return conn.query_all(
        "SELECT b.meeting_id, b.file, m.started_at FROM track_blobs b JOIN meetings m ON m.id = b.meeting_id "
        "WHERE NOT EXISTS (SELECT 1 FROM sync_blobs q WHERE q.direction = 'down' AND q.blob_id = b.blob_id "
        "AND q.state IN ('queued', 'active', 'failed')) ORDER BY m.started_at DESC, b.meeting_id DESC, b.file",
        {}, [](const qarn_core::Row& row) { return StoredBlobFile{row.text(0), row.text(1)}; });
  });
  if (!read) return std::unexpected(SyncError(std::move(read).error()));

  std::vector<std::string> wanted;
  for (const auto& row : *read) {
    if (!is_ulid(row.meeting_id) || !file_missing(jobs.data_dir(), row)) continue;
    if (std::find(wanted.begin(), wanted.end(), row.meeting_id) == wanted.end()) wanted.push_back(row.meeting_id);
  }
  std::size_t meetings = 0;
  for (const auto& meeting : wanted) {
    if (meetings == kMostMeetingsPerCall) break;
    auto queued = jobs.queue_download(meeting);
    if (!queued) return std::unexpected(SyncError(std::move(queued).error()));
    if (*queued > 0) ++meetings;
  }
  return meetings;
}

}  // namespace qarn_sync::blob_worker
