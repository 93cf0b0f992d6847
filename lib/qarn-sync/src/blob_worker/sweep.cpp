// Removing the folders of meetings that other devices deleted. The apply
// step only lists them in sync_removed_meetings; the files go here, outside
// that transaction, without ever following a link out of the data folder.
#include <algorithm>
#include <system_error>

#include "qarn_core/library/paths.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/blob_worker.hpp"
#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync::blob_worker {
namespace {

constexpr std::int64_t kMostSweptPerRound = 200;
constexpr std::string_view kSweepLogTarget = "qarn_sync::blob_worker";

qarn_core::Result<bool> meeting_back(qarn_core::Conn& conn, const std::string& id) {
  const auto found =
      QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM meetings WHERE id = ?1 OR id = ?2)", {id, qarn_support::ascii_upper(id)}));
  return found != 0;
}

qarn_core::Result<void> drop_marker(qarn_core::Conn& conn, const std::string& id) {
  QARN_CHECK(conn.execute("DELETE FROM sync_removed_meetings WHERE id = ?1", {id}));
  return {};
}

// True when the meeting was swept; false when it exists again.
qarn_core::Result<bool> forget_transfers(const qarn_core::Db& db, const std::string& id) {
  return db.with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<bool> {
    const auto back = QARN_TRY(meeting_back(conn, id));
    if (!back) {
      const auto now = qarn_core::now_ms();
      QARN_CHECK(conn.execute(
          "INSERT OR IGNORE INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms) "
          "SELECT blob_id, 'delete', meeting_id, file, 'queued', ?3, ?3 FROM sync_blobs "
          "WHERE meeting_id IN (?1, ?2) AND direction = 'up' AND state <> 'done'",
          {id, qarn_support::ascii_upper(id), now}));
      QARN_CHECK(conn.execute(
          "DELETE FROM sync_blobs WHERE meeting_id IN (?1, ?2) AND direction IN ('up', 'down') AND state <> 'done'",
          {id, qarn_support::ascii_upper(id)}));
    }
    QARN_CHECK(drop_marker(conn, id));
    return !back;
  });
}

}  // namespace

qarn_support::Result<void, std::string> remove_meeting_dir(const std::filesystem::path& data_dir,
                                                           std::string_view meeting_id) {
  namespace fs = std::filesystem;
  if (!is_ulid(meeting_id) || !data_dir.is_absolute()) return std::unexpected(std::string("not a meeting id"));
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, meeting_id);
  if (!folder) return std::unexpected(folder.error().message());
  const auto relative = folder->lexically_relative(data_dir);
  if (relative.empty() || *relative.begin() == "..") return std::unexpected(std::string("outside the data folder"));
  const auto meetings = data_dir / "meetings";
  if (std::distance(relative.begin(), relative.end()) != 2 || *relative.begin() != "meetings" ||
      relative.filename() != qarn_support::ascii_upper(meeting_id) || folder->parent_path() != meetings)
    return std::unexpected(std::string("not a meeting folder"));

  std::error_code error;
  const auto meetings_status = fs::symlink_status(meetings, error);
  if (meetings_status.type() == fs::file_type::not_found) return {};
  if (error) return std::unexpected(error.message());
  if (meetings_status.type() != fs::file_type::directory)
    return std::unexpected(std::string("the meetings folder is a link"));

  const auto entry = fs::symlink_status(*folder, error);
  if (entry.type() == fs::file_type::not_found) return {};
  if (error) return std::unexpected(error.message());
  if (entry.type() == fs::file_type::directory) {
    fs::remove_all(*folder, error);
  } else if (entry.type() == fs::file_type::symlink) {
    // The link goes, never what it points at.
    fs::remove(*folder, error);
    if (error) {
      error.clear();
      fs::remove_all(*folder, error);
    }
  } else {
    fs::remove(*folder, error);
  }
  if (error) return std::unexpected(error.message());
  return {};
}

Result<std::size_t> sweep_removed(const qarn_core::Db& db, const std::filesystem::path& data_dir) {
  auto listed = db.with_conn([](qarn_core::Conn& conn) {
    return conn.query_all("SELECT id FROM sync_removed_meetings ORDER BY removed_ms, id LIMIT ?1",
                          {kMostSweptPerRound}, [](const qarn_core::Row& row) { return row.text(0); });
  });
  if (!listed) return std::unexpected(SyncError(std::move(listed).error()));
  std::size_t swept = 0;
  for (const auto& id : *listed) {
    if (!is_ulid(id)) {
      auto dropped = db.with_conn([&](qarn_core::Conn& conn) { return drop_marker(conn, id); });
      if (!dropped) return std::unexpected(SyncError(std::move(dropped).error()));
      continue;
    }
    auto back = db.with_conn([&](qarn_core::Conn& conn) { return meeting_back(conn, id); });
    if (!back) return std::unexpected(SyncError(std::move(back).error()));
    if (*back) {
      auto dropped = db.with_conn([&](qarn_core::Conn& conn) { return drop_marker(conn, id); });
      if (!dropped) return std::unexpected(SyncError(std::move(dropped).error()));
      continue;
    }
    if (auto removed = remove_meeting_dir(data_dir, id); !removed) {
      qarn_log::debug(kSweepLogTarget, "blob worker: a removed meeting's folder stays for now: {}", removed.error());
      continue;
    }
    auto forgotten = forget_transfers(db, id);
    if (!forgotten) return std::unexpected(SyncError(std::move(forgotten).error()));
    if (*forgotten) ++swept;
  }
  return swept;
}

}  // namespace qarn_sync::blob_worker
