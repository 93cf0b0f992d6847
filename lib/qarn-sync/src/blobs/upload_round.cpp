// One upload round: the file's preparation (read once, kept in the job row),
// what the relay already holds, the missing parts sent at the rate limit,
// the completion with its repairs, and the finishing transaction that
// records the blob in `track_blobs`.
#include <algorithm>
#include <limits>
#include <map>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "blobs/steps.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::blobs {
namespace {

using std::chrono::seconds;

constexpr seconds kStatusTimeout{60};
constexpr seconds kPartTimeout{300};
constexpr seconds kCompleteTimeout{600};
constexpr seconds kCompleteRetryPause{5};
constexpr int kCompleteAttempts = 3;
constexpr int kUnreachableResends = 2;
constexpr int kBusyResends = 12;
// What a sync folder's volume keeps free beside the parts copied into it.
constexpr std::uint64_t kFolderReserveBytes = 2'147'483'648;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

bool is_2xx(std::uint16_t status) { return status >= 200 && status < 300; }

std::optional<std::uint64_t> count_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

// The relay's stored parts by index; a later entry for an index wins.
std::map<std::uint64_t, std::uint64_t> stored_parts(const nlohmann::json& status) {
  std::map<std::uint64_t, std::uint64_t> stored;
  if (!status.is_object() || !status.contains("stored") || !status["stored"].is_array()) return stored;
  for (const auto& entry : status["stored"]) {
    if (!entry.is_object() || !entry.contains("n") || !entry.contains("bytes")) continue;
    const auto n = count_of(entry["n"]);
    const auto bytes = count_of(entry["bytes"]);
    if (n && bytes) stored[*n] = *bytes;
  }
  return stored;
}

// The relay's `missing` list of a refused completion, within the part count.
std::vector<std::uint64_t> missing_parts(const nlohmann::json& reply, std::uint64_t parts) {
  std::vector<std::uint64_t> missing;
  if (!reply.is_object() || !reply.contains("missing") || !reply["missing"].is_array()) return missing;
  for (const auto& entry : reply["missing"])
    if (const auto n = count_of(entry); n && *n < parts) missing.push_back(*n);
  return missing;
}

std::vector<std::uint64_t> every_part(std::uint64_t parts) {
  std::vector<std::uint64_t> all(parts);
  for (std::uint64_t i = 0; i < parts; ++i) all[i] = i;
  return all;
}

std::uint64_t sealed_len(const Job& job, std::uint64_t index) {
  return part_len(static_cast<std::uint64_t>(*job.plain_bytes), static_cast<std::uint64_t>(*job.part_bytes), index) +
         crypto::kOverhead;
}

}  // namespace

qarn_core::Awaitable<Step<Prepared>> BlobJobs::prepare(std::filesystem::path path, std::string blob_id,
                                                       std::uint64_t part_bytes) {
  auto read = [key = key_, path, blob_id, part_bytes, halt = halt()] {
    return prepare_file(key, path, blob_id, part_bytes, halt);
  };
  auto reading = tracked<Prepared>(std::move(read));
  co_return co_await std::move(reading);
}

qarn_core::Awaitable<Step<void>> BlobJobs::save_prepared(Job& job, Prepared prepared, std::uint64_t part_bytes) {
  auto write = [blob_id = job.blob_id, prepared, part_bytes](qarn_core::Conn& conn) -> qarn_core::Result<void> {
    QARN_CHECK(conn.execute(
        "UPDATE sync_blobs SET parts = ?2, part_bytes = ?3, plain_bytes = ?4, plain_sha256 = ?5, sealed_bytes = ?6, "
        "sealed_sha256 = ?7, parts_done = 0, updated_ms = ?8 WHERE blob_id = ?1 AND direction = 'up'",
        {blob_id, static_cast<std::int64_t>(prepared.parts), static_cast<std::int64_t>(part_bytes),
         static_cast<std::int64_t>(prepared.plain_bytes), prepared.plain_sha256,
         static_cast<std::int64_t>(prepared.sealed_bytes), prepared.sealed_sha256, qarn_core::now_ms()}));
    return {};
  };
  auto writing = db_step<void>(std::move(write));
  QARN_CO_CHECK(co_await std::move(writing));
  job.parts = static_cast<std::int64_t>(prepared.parts);
  job.part_bytes = static_cast<std::int64_t>(part_bytes);
  job.plain_bytes = static_cast<std::int64_t>(prepared.plain_bytes);
  job.plain_sha256 = std::move(prepared.plain_sha256);
  job.sealed_bytes = static_cast<std::int64_t>(prepared.sealed_bytes);
  job.sealed_sha256 = std::move(prepared.sealed_sha256);
  job.parts_done = 0;
  co_return Step<void>{};
}

qarn_core::Awaitable<Step<bool>> BlobJobs::up_round(Job& job, Capabilities capabilities, std::filesystem::path path) {
  const auto part_bytes = up_part_bytes(capabilities);
  if (job.sealed_sha256) {
    if (job.part_bytes != static_cast<std::int64_t>(part_bytes)) co_return std::unexpected(Stop::changed());
  } else {
    auto preparing = prepare(path, job.blob_id, part_bytes);
    QARN_CO_TRY(prepared, co_await std::move(preparing));
    if (prepared.sealed_bytes > capabilities.max_blob_bytes) co_return std::unexpected(Stop::fail(kRecordingTooLarge));
    auto saving = save_prepared(job, std::move(prepared), part_bytes);
    QARN_CO_CHECK(co_await std::move(saving));
  }
  if (job.parts.value_or(0) <= 0 || job.plain_bytes.value_or(0) <= 0 || job.part_bytes.value_or(0) <= 0)
    co_return std::unexpected(Stop::changed());
  const auto parts = static_cast<std::uint64_t>(*job.parts);

  auto asking = send(Method::Get, fmt::format("/v1/blobs/{}", job.blob_id), std::nullopt, kStatusTimeout);
  QARN_CO_TRY(status, co_await std::move(asking));
  bool whole = false;
  std::map<std::uint64_t, std::uint64_t> stored;
  if (status.status == 200) {
    const auto reply = json_of(status.body);
    whole = reply.is_object() && reply.contains("state") && reply["state"] == "complete";
    stored = stored_parts(reply);
  } else if (status.status != 404 || blobs_off(status.body)) {
    co_return std::unexpected(refusal(status.status, status.body));
  }

  if (!whole) {
    if (!stored.empty() && stored.rbegin()->first >= parts) co_return std::unexpected(Stop::changed());
    std::vector<std::uint64_t> missing;
    std::uint64_t missing_bytes = 0;
    for (std::uint64_t i = 0; i < parts; ++i) {
      const auto it = stored.find(i);
      if (it != stored.end() && it->second == sealed_len(job, i)) continue;
      missing.push_back(i);
      missing_bytes = add_saturating(missing_bytes, sealed_len(job, i));
    }
    if (const auto folder = transport_->local_dir(); folder && !missing.empty()) {
      const auto free = gate_->free_bytes(*folder);
      if (free && *free < add_saturating(missing_bytes, kFolderReserveBytes))
        co_return std::unexpected(Stop::retry(kFolderDiskFull));
    }
    job.parts_done = static_cast<std::int64_t>(parts - missing.size());
    auto counting = set_parts_done(job.blob_id, Direction::Up, job.parts_done);
    QARN_CO_CHECK(co_await std::move(counting));
    auto putting = put_parts(job, path, std::move(missing));
    QARN_CO_CHECK(co_await std::move(putting));
    auto completing = complete(job, path);
    QARN_CO_CHECK(co_await std::move(completing));
  }

  auto finishing = finish_up(job);
  QARN_CO_TRY(finished, co_await std::move(finishing));
  if (!finished) co_return std::unexpected(Stop::held());
  co_return *finished;
}

qarn_core::Awaitable<Step<void>> BlobJobs::put_parts(Job& job, std::filesystem::path path,
                                                     std::vector<std::uint64_t> indexes) {
  Throttle throttle(options_.up_bytes_per_s, clock_);
  const auto part_bytes = static_cast<std::uint64_t>(job.part_bytes.value_or(0));
  const auto plain_bytes = static_cast<std::uint64_t>(job.plain_bytes.value_or(0));
  for (const auto index : indexes) {
    if (halt().holds()) co_return std::unexpected(Stop::held());
    auto read = [key = key_, path, blob_id = job.blob_id, index, part_bytes, plain_bytes] {
      return read_sealed_part(key, path, blob_id, index, part_bytes, plain_bytes);
    };
    auto reading = tracked<std::vector<std::uint8_t>>(std::move(read));
    QARN_CO_TRY(sealed, co_await std::move(reading));
    const auto sealed_size = sealed.size();
    std::string body(sealed.begin(), sealed.end());
    auto putting = send(Method::Put, fmt::format("/v1/blobs/{}/parts/{}", job.blob_id, index), std::move(body),
                        kPartTimeout);
    QARN_CO_TRY(reply, co_await std::move(putting));
    // The relay holds the whole blob already; the completion settles it.
    if (reply.status == 409) co_return Step<void>{};
    if (!is_2xx(reply.status)) co_return std::unexpected(refusal(reply.status, reply.body));
    job.parts_done = std::min(job.parts.value_or(0), job.parts_done + 1);
    auto counting = set_parts_done(job.blob_id, Direction::Up, job.parts_done);
    QARN_CO_CHECK(co_await std::move(counting));
    if (const auto pause = throttle.after(sealed_size)) {
      auto pausing = wait(*pause);
      QARN_CO_CHECK(co_await std::move(pausing));
    }
  }
  co_return Step<void>{};
}

qarn_core::Awaitable<Step<void>> BlobJobs::send_all_again(Job& job, const std::filesystem::path& path) {
  job.parts_done = 0;
  auto counting = set_parts_done(job.blob_id, Direction::Up, 0);
  QARN_CO_CHECK(co_await std::move(counting));
  auto putting = put_parts(job, path, every_part(static_cast<std::uint64_t>(job.parts.value_or(0))));
  co_return co_await std::move(putting);
}

qarn_core::Awaitable<Step<void>> BlobJobs::complete(Job& job, std::filesystem::path path) {
  const auto parts = static_cast<std::uint64_t>(job.parts.value_or(0));
  for (int attempt = 0; attempt < kCompleteAttempts; ++attempt) {
    int unreachable = 0;
    int busy = 0;
    bool next_attempt = false;
    while (!next_attempt) {
      const nlohmann::json facts = {{"bytes", job.sealed_bytes.value_or(0)},
                                    {"parts", job.parts.value_or(0)},
                                    {"sha256", job.sealed_sha256.value_or("")}};
      std::string body;
      try {
        body = facts.dump();
      } catch (const nlohmann::json::exception&) {
        co_return std::unexpected(Stop::retry(kTurnedDown));
      }
      auto posting = send(Method::Post, fmt::format("/v1/blobs/{}/complete", job.blob_id), std::move(body),
                          kCompleteTimeout);
      auto posted = co_await std::move(posting);
      if (!posted) {
        const auto& stop = posted.error();
        if (!stop.is(Stop::Kind::Retry) || stop.sentence() != kRelayUnreachable || unreachable == kUnreachableResends)
          co_return std::unexpected(std::move(posted).error());
        ++unreachable;
        auto pausing = wait(kCompleteRetryPause);
        QARN_CO_CHECK(co_await std::move(pausing));
        continue;
      }
      const auto status = posted->status;
      if (status == 503 && busy < kBusyResends) {
        ++busy;
        auto pausing = wait(kCompleteRetryPause);
        QARN_CO_CHECK(co_await std::move(pausing));
        continue;
      }
      if (is_2xx(status)) co_return Step<void>{};
      if (status == 404 && !blobs_off(posted->body)) {
        // The relay lost the blob: every part again.
        auto resending = send_all_again(job, path);
        QARN_CO_CHECK(co_await std::move(resending));
        next_attempt = true;
      } else if (status == 409) {
        auto missing = missing_parts(json_of(posted->body), parts);
        if (missing.empty()) co_return std::unexpected(Stop::changed());
        auto putting = put_parts(job, path, std::move(missing));
        QARN_CO_CHECK(co_await std::move(putting));
        next_attempt = true;
      } else if (status == 422) {
        // The relay's check of the sealed data failed: read the file again;
        // only the same file may be sent again under this blob id.
        const auto part_bytes = static_cast<std::uint64_t>(job.part_bytes.value_or(0));
        auto preparing = prepare(path, job.blob_id, part_bytes);
        QARN_CO_TRY(again, co_await std::move(preparing));
        if (again.plain_sha256 != job.plain_sha256.value_or("") || again.parts != parts)
          co_return std::unexpected(Stop::changed());
        auto saving = save_prepared(job, std::move(again), part_bytes);
        QARN_CO_CHECK(co_await std::move(saving));
        auto resending = send_all_again(job, path);
        QARN_CO_CHECK(co_await std::move(resending));
        next_attempt = true;
      } else {
        co_return std::unexpected(refusal(status, posted->body));
      }
    }
  }
  co_return std::unexpected(Stop::retry(kTurnedDown));
}

qarn_core::Awaitable<Step<std::optional<bool>>> BlobJobs::finish_up(Job& job) {
  auto finish = [db = db_, job, halt = halt()]() -> Step<std::optional<bool>> {
    auto written = db->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<std::optional<bool>> {
      if (halt.holds()) return std::optional<bool>{};
      const auto now = qarn_core::now_ms();
      const auto queue_deletion = [&](const std::string& blob_id) {
        return conn.execute(
            "INSERT OR IGNORE INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms) "
            "VALUES (?1, 'delete', ?2, ?3, 'queued', ?4, ?4)",
            {blob_id, job.meeting_id, job.file, now});
      };
      if (!QARN_TRY(meeting_exists(conn, job.meeting_id))) {
        // The meeting went while its file uploaded: the blob goes too.
        QARN_CHECK(queue_deletion(job.blob_id));
        QARN_CHECK(conn.execute("DELETE FROM sync_blobs WHERE blob_id = ?1 AND direction = 'up'", {job.blob_id}));
        return std::optional<bool>{true};
      }
      const auto previous = QARN_TRY(conn.query_opt_text(
          "SELECT blob_id FROM track_blobs WHERE meeting_id = ?1 AND file = ?2", {job.meeting_id, job.file}));
      QARN_CHECK(conn.execute(
          "INSERT INTO track_blobs (meeting_id, file, kind, sample_rate, duration_ms, blob_id, bytes, sha256, "
          "part_bytes, parts) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (meeting_id, file) DO "
          "UPDATE SET kind = excluded.kind, sample_rate = excluded.sample_rate, duration_ms = excluded.duration_ms, "
          "blob_id = excluded.blob_id, bytes = excluded.bytes, sha256 = excluded.sha256, "
          "part_bytes = excluded.part_bytes, parts = excluded.parts",
          {job.meeting_id, job.file, job.kind, job.sample_rate, job.duration_ms, job.blob_id, job.plain_bytes,
           job.plain_sha256, job.part_bytes, job.parts}));
      if (previous && *previous != job.blob_id) {
        const auto used = QARN_TRY(
            conn.query_int64("SELECT EXISTS (SELECT 1 FROM track_blobs WHERE blob_id = ?1)", {*previous}));
        if (used == 0) QARN_CHECK(queue_deletion(*previous));
      }
      QARN_CHECK(conn.execute(
          "UPDATE sync_blobs SET state = 'done', parts_done = COALESCE(parts, 0), last_error = NULL, updated_ms = ?2 "
          "WHERE blob_id = ?1 AND direction = 'up'",
          {job.blob_id, now}));
      return std::optional<bool>{false};
    });
    if (!written) return std::unexpected(Stop::database(std::move(written).error()));
    return std::move(*written);
  };
  auto finishing = tracked<std::optional<bool>>(std::move(finish));
  QARN_CO_TRY(finished, co_await std::move(finishing));
  if (finished && !*finished) job.parts_done = job.parts.value_or(0);
  co_return finished;
}

}  // namespace qarn_sync::blobs
