// The job table's steps: choosing the next due job, reading and moving one
// row, writing what a stopped job becomes (with its back-off), and the
// counts and pruning the worker asks for.
#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "blobs/steps.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_sync::blobs {
namespace {

constexpr std::int64_t kFirstRetryMs = 30'000;
constexpr std::int64_t kLongestRetryMs = 1'800'000;
constexpr std::int64_t kMostDoublings = 20;

// 30 s doubling with each attempt, at most 30 minutes.
std::int64_t retry_delay_ms(std::int64_t attempts, bool long_wait) {
  if (long_wait) return kLongestRetryMs;
  const auto doublings = std::clamp<std::int64_t>(attempts - 1, 0, kMostDoublings);
  return std::min(kFirstRetryMs << doublings, kLongestRetryMs);
}

int downloads_choice(JobFilter::Downloads downloads) {
  switch (downloads) {
    case JobFilter::Downloads::None:
      return 0;
    case JobFilter::Downloads::All:
      return 1;
    case JobFilter::Downloads::Meetings:
      return 2;
  }
  return 0;
}

}  // namespace

qarn_core::Result<bool> meeting_exists(qarn_core::Conn& conn, std::string_view meeting_id) {
  const auto found = QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM meetings WHERE id = ?1)", {meeting_id}));
  return found != 0;
}

qarn_core::Awaitable<qarn_core::Result<std::optional<std::pair<std::string, std::string>>>> BlobJobs::next_job_in(
    JobFilter filter, std::int64_t now_ms) {
  using Next = std::optional<std::pair<std::string, std::string>>;
  const auto meetings = filter.downloads == JobFilter::Downloads::Meetings
                            ? nlohmann::json(filter.meetings).dump()
                            : std::string("[]");
  auto pick = [filter, meetings, now_ms](qarn_core::Conn& conn) -> qarn_core::Result<Next> {
    return conn.query_opt(
        "SELECT blob_id, direction FROM sync_blobs WHERE state IN ('queued', 'active') AND next_try_ms <= ?1 "
        "AND ((direction = 'delete' AND ?2) OR (direction = 'up' AND ?3) OR (direction = 'down' AND (?4 = 1 OR "
        "(?4 = 2 AND meeting_id IN (SELECT value FROM json_each(?5)))))) "
        "ORDER BY CASE direction WHEN 'delete' THEN 0 WHEN 'up' THEN 1 ELSE 2 END, "
        "COALESCE((SELECT started_at FROM meetings WHERE id = sync_blobs.meeting_id), 0) DESC, created_ms, rowid "
        "LIMIT 1",
        {now_ms, filter.deletes, filter.uploads, downloads_choice(filter.downloads), meetings},
        [](const qarn_core::Row& row) { return std::pair{row.text(0), row.text(1)}; });
  };
  auto picking = db_step<Next>(std::move(pick));
  auto picked = co_await std::move(picking);
  if (picked) co_return std::move(*picked);
  co_return std::unexpected(picked.error().into_sync().into_core());
}

qarn_core::Awaitable<Step<std::optional<Job>>> BlobJobs::load(std::string blob_id, Direction direction) {
  auto read = [blob_id, direction](qarn_core::Conn& conn) {
    return conn.query_opt(
        fmt::format("SELECT {} FROM sync_blobs WHERE blob_id = ?1 AND direction = ?2", kJobColumns),
        {blob_id, direction_text(direction)}, job_of);
  };
  auto reading = db_step<std::optional<Job>>(std::move(read));
  co_return co_await std::move(reading);
}

qarn_core::Awaitable<Result<void>> BlobJobs::set_state(std::string blob_id, Direction direction, std::string state) {
  auto write = [blob_id, direction, state](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(conn.execute("UPDATE sync_blobs SET state = ?3, updated_ms = ?4 WHERE blob_id = ?1 AND direction = ?2",
                            {blob_id, direction_text(direction), state, qarn_core::now_ms()}));
    return {};
  };
  auto writing = db_step<void>(std::move(write));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(written.error().into_sync());
  co_return Result<void>{};
}

qarn_core::Awaitable<Step<void>> BlobJobs::drop_row(std::string blob_id, Direction direction) {
  auto drop = [blob_id, direction](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(conn.execute("DELETE FROM sync_blobs WHERE blob_id = ?1 AND direction = ?2",
                            {blob_id, direction_text(direction)}));
    return {};
  };
  auto dropping = db_step<void>(std::move(drop));
  co_return co_await std::move(dropping);
}

qarn_core::Awaitable<Step<void>> BlobJobs::restart(std::string old_id, std::string new_id) {
  auto move = [old_id, new_id](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(conn.execute(
        "UPDATE sync_blobs SET blob_id = ?2, parts = NULL, part_bytes = NULL, parts_done = 0, plain_bytes = NULL, "
        "plain_sha256 = NULL, sealed_bytes = NULL, sealed_sha256 = NULL, updated_ms = ?3 "
        "WHERE blob_id = ?1 AND direction = 'up'",
        {old_id, new_id, qarn_core::now_ms()}));
    return {};
  };
  auto moving = db_step<void>(std::move(move));
  co_return co_await std::move(moving);
}

qarn_core::Awaitable<Step<void>> BlobJobs::set_parts_done(std::string blob_id, Direction direction,
                                                          std::int64_t count) {
  auto write = [blob_id, direction, count](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(conn.execute("UPDATE sync_blobs SET parts_done = ?3, updated_ms = ?4 WHERE blob_id = ?1 AND direction = ?2",
                            {blob_id, direction_text(direction), count, qarn_core::now_ms()}));
    return {};
  };
  auto writing = db_step<void>(std::move(write));
  co_return co_await std::move(writing);
}

qarn_core::Result<void> BlobJobs::settle(std::string_view blob_id, Direction direction, const JobOutcome& outcome,
                                         std::int64_t now_ms) const {
  const auto dir = direction_text(direction);
  return db_->with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    switch (outcome.kind) {
      case JobOutcome::Kind::Retry: {
        const auto before = QARN_TRY(conn.query_opt(
            "SELECT attempts FROM sync_blobs WHERE blob_id = ?1 AND direction = ?2", {blob_id, dir},
            [](const qarn_core::Row& row) { return row.int64(0); }));
        const auto attempts = before.value_or(0) + 1;
        QARN_CHECK(conn.execute(
            "UPDATE sync_blobs SET state = 'queued', attempts = ?3, next_try_ms = ?4, last_error = ?5, "
            "updated_ms = ?6 WHERE blob_id = ?1 AND direction = ?2",
            {blob_id, dir, attempts, now_ms + retry_delay_ms(attempts, outcome.long_wait), outcome.sentence, now_ms}));
        return {};
      }
      case JobOutcome::Kind::RetryNow:
        QARN_CHECK(conn.execute(
            "UPDATE sync_blobs SET state = 'queued', next_try_ms = 0, last_error = ?3, updated_ms = ?4 "
            "WHERE blob_id = ?1 AND direction = ?2",
            {blob_id, dir, outcome.sentence, now_ms}));
        return {};
      case JobOutcome::Kind::Failed:
        QARN_CHECK(conn.execute(
            "UPDATE sync_blobs SET state = 'failed', attempts = attempts + 1, last_error = ?3, updated_ms = ?4 "
            "WHERE blob_id = ?1 AND direction = ?2",
            {blob_id, dir, outcome.sentence, now_ms}));
        return {};
      case JobOutcome::Kind::Requeue:
        QARN_CHECK(conn.execute(
            "UPDATE sync_blobs SET state = 'queued', updated_ms = ?3 WHERE blob_id = ?1 AND direction = ?2",
            {blob_id, dir, now_ms}));
        return {};
    }
    return {};
  });
}

qarn_core::Result<BlobCounts> counts(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) {
    return conn.query_one(
        "SELECT COALESCE(SUM(direction = 'up'), 0), COALESCE(SUM(direction = 'down'), 0), "
        "COALESCE(SUM(CASE WHEN plain_bytes IS NULL THEN 0 "
        "ELSE MAX(plain_bytes - parts_done * COALESCE(part_bytes, 0), 0) END), 0) "
        "FROM sync_blobs WHERE direction IN ('up', 'down') AND state IN ('queued', 'active')",
        {}, [](const qarn_core::Row& row) { return BlobCounts{row.int64(0), row.int64(1), row.int64(2)}; });
  });
}

qarn_core::Result<std::int64_t> prune_done(const qarn_core::Db& db, std::int64_t cut_off_ms) {
  return db.with_conn([cut_off_ms](qarn_core::Conn& conn) {
    return conn.execute("DELETE FROM sync_blobs WHERE state = 'done' AND updated_ms < ?1", {cut_off_ms});
  });
}

}  // namespace qarn_sync::blobs
