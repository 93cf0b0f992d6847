// Finding the recordings this device has not sent yet: every track file of a
// finished meeting and its mixed file, newest meeting first, that has no
// stored blob and no upload row in any state (a failed upload stays failed
// until the user acts, and a done one is not sent twice).
#include <set>
#include <system_error>

#include "qarn_core/library/paths.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync::blob_worker {
namespace {

constexpr std::size_t kMostQueuedPerCall = 20;
constexpr std::string_view kMixedFile = "mix.flac";

struct Candidate {
  std::string meeting_id;
  std::string file;
  std::optional<std::string> kind;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> duration_ms;
};

bool regular_file_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

Result<std::size_t> discover_uploads(const blobs::BlobJobs& jobs) {
  auto candidates = jobs.db()->with_conn([](qarn_core::Conn& conn) {
    return conn.query_all(
        "SELECT id, file, kind, sample_rate, duration_ms FROM ( "
        "SELECT m.id AS id, t.file AS file, t.kind AS kind, t.sample_rate AS sample_rate, "
        "t.duration_ms AS duration_ms, m.started_at AS started_at, 0 AS o FROM meetings m "
        "JOIN tracks t ON t.meeting_id = m.id WHERE m.status = 'ready' "
        "UNION ALL SELECT m.id, ?1, NULL, NULL, NULL, m.started_at, 1 FROM meetings m WHERE m.status = 'ready' "
        ") AS f WHERE NOT EXISTS (SELECT 1 FROM track_blobs b WHERE b.meeting_id = f.id AND b.file = f.file) "
        "AND NOT EXISTS (SELECT 1 FROM sync_blobs q WHERE q.direction = 'up' AND q.meeting_id = f.id "
        "AND q.file = f.file) ORDER BY started_at DESC, id DESC, o, file",
        {kMixedFile}, [](const qarn_core::Row& row) {
          return Candidate{row.text(0), row.text(1), row.opt_text(2), row.opt_int64(3), row.opt_int64(4)};
        });
  });
  if (!candidates) return std::unexpected(SyncError(std::move(candidates).error()));

  std::set<std::pair<std::string, std::string>> seen;
  std::size_t queued = 0;
  for (const auto& row : *candidates) {
    if (queued == kMostQueuedPerCall) break;
    if (!is_ulid(row.meeting_id) || !blobs::valid_file_name(row.file)) continue;
    if (!seen.emplace(row.meeting_id, row.file).second) continue;
    const auto folder = qarn_core::paths::meeting_dir_in(jobs.data_dir(), row.meeting_id);
    if (!folder || !regular_file_at(*folder / row.file)) continue;
    auto blob_id = jobs.queue_upload(row.meeting_id, row.file, row.kind, row.sample_rate, row.duration_ms);
    if (!blob_id) return std::unexpected(std::move(blob_id).error());
    ++queued;
  }
  return queued;
}

}  // namespace qarn_sync::blob_worker
