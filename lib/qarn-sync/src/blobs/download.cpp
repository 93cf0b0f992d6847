// The download of one recording: the blob's sealed parts are fetched in
// order, opened under the sync key and written at their place in a partial
// file beside the final one; the whole file is checked against the digest the
// uploading device recorded before it takes its final name, and the track is
// recorded in the library. `parts_done` is the resume point, so a stop or a
// crash continues with the next part.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include <fmt/core.h>

#include "blobs/steps.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync::blobs {
namespace {

constexpr std::string_view kDownloadPartSuffix = ".part";
constexpr std::string_view kUnreadableOnRelay = "A recording on your sync server is not in a form this app can read.";
constexpr std::string_view kPartNotOpened = "A recording could not be read from your sync server.";
constexpr std::string_view kNoRoomToDownload = "There is not enough free disk space to download recordings.";
constexpr std::string_view kStillOnItsWay = "This recording is still on its way to your sync server.";
constexpr std::string_view kNoLongerOnServer = "This recording is no longer on your sync server.";
constexpr std::uint64_t kDownloadSpareBytes = 2'147'483'648ULL;
constexpr std::chrono::seconds kPartRequestTimeout{300};
constexpr int kBadPartsBeforeRestart = 3;

// The job's size, part and digest data when they agree; the expected digest
// in lower case.
std::optional<std::string> expected_digest(const Job& job) {
  if (!job.plain_sha256 || !job.parts || !job.part_bytes || !job.plain_bytes) return std::nullopt;
  if (!is_ulid(job.blob_id) || !valid_kind(job.kind)) return std::nullopt;
  if (*job.part_bytes < 1 || static_cast<std::uint64_t>(*job.part_bytes) > kMaxPartBytes) return std::nullopt;
  if (*job.plain_bytes <= 0) return std::nullopt;
  const auto count = part_count(static_cast<std::uint64_t>(*job.plain_bytes), static_cast<std::uint64_t>(*job.part_bytes));
  if (*job.parts < 0 || static_cast<std::uint64_t>(*job.parts) != count) return std::nullopt;
  if (job.plain_sha256->size() != 64) return std::nullopt;
  std::string digest;
  for (const char c : *job.plain_sha256) {
    if (qarn_support::hex_value(c) < 0) return std::nullopt;
    digest += qarn_support::ascii_lower(c);
  }
  return digest;
}

bool something_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The partial file, cut back to the resume point.
Step<void> open_partial(const std::filesystem::path& folder, const std::filesystem::path& partial,
                        std::uint64_t length) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(Stop::file_trouble());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Stop::file_trouble());
  const bool sized = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  const bool closed = ::close(fd) == 0;
  if (!sized || !closed) return std::unexpected(Stop::file_trouble());
  return {};
}

Step<void> write_part_at(const std::filesystem::path& partial, std::uint64_t offset,
                         std::span<const std::uint8_t> bytes) {
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Stop::file_trouble());
  std::size_t put = 0;
  bool ok = true;
  while (put < bytes.size()) {
    const auto n = ::pwrite(fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(offset + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    put += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) return std::unexpected(Stop::file_trouble());
  return {};
}

// Flushed to stable storage before it is hashed, so the file that takes its
// final name is the one that was checked.
Step<std::string> flushed_digest(const std::filesystem::path& partial, const Halt& halt) {
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Stop::file_trouble());
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) return std::unexpected(Stop::file_trouble());
  return hash_file(partial, halt);
}

// True when the file took its final name; a file that appeared there
// meanwhile is kept and the partial one goes.
Step<bool> land_partial(const std::filesystem::path& partial, const std::filesystem::path& final_path) {
  if (something_at(final_path)) {
    if (!remove_if_there(partial)) return std::unexpected(Stop::file_trouble());
    return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, final_path, error);
  if (error) return std::unexpected(Stop::file_trouble());
  return true;
}

Step<void> remove_file_step(const std::filesystem::path& path) {
  if (!remove_if_there(path)) return std::unexpected(Stop::file_trouble());
  return {};
}

}  // namespace

int BlobJobs::note_bad_part(const std::string& blob_id) {
  std::lock_guard lock(bad_parts_mutex_);
  const int count = ++bad_parts_[blob_id];
  if (count >= kBadPartsBeforeRestart) bad_parts_.erase(blob_id);
  return count;
}

void BlobJobs::forget_bad_parts(const std::string& blob_id) {
  std::lock_guard lock(bad_parts_mutex_);
  bad_parts_.erase(blob_id);
}

qarn_core::Awaitable<Step<void>> BlobJobs::down(Job& job, Capabilities capabilities) {
  if (!is_ulid(job.meeting_id) || !valid_file_name(job.file))
    co_return std::unexpected(Stop::fail(kBadRecordingName));
  auto folder_made = qarn_core::paths::meeting_dir_in(data_dir_, job.meeting_id);
  if (!folder_made) co_return std::unexpected(Stop::database(std::move(folder_made).error()));
  const auto folder = std::move(*folder_made);
  const auto final_path = folder / job.file;
  const auto partial = folder / (job.file + std::string(kDownloadPartSuffix));

  auto asking = meeting_here(job.meeting_id);
  QARN_CO_TRY(here, co_await std::move(asking));
  if (!here) {
    auto removing = tracked<void>([partial] { return remove_file_step(partial); });
    QARN_CO_CHECK(co_await std::move(removing));
    auto dropping = drop_row(job.blob_id, Direction::Down);
    co_return co_await std::move(dropping);
  }

  const auto digest = expected_digest(job);
  if (!digest) co_return std::unexpected(Stop::fail(kUnreadableOnRelay));
  const auto plain_bytes = static_cast<std::uint64_t>(*job.plain_bytes);
  const auto part_bytes = static_cast<std::uint64_t>(*job.part_bytes);
  const auto parts = static_cast<std::uint64_t>(*job.parts);

  auto looking = tracked<bool>([final_path]() -> Step<bool> { return something_at(final_path); });
  QARN_CO_TRY(present, co_await std::move(looking));
  if (present) {
    auto finishing = finish_down(job, std::nullopt);
    co_return co_await std::move(finishing);
  }
  if (!capabilities.blobs) co_return std::unexpected(Stop::retry_long(kNoRecordings));

  const std::uint64_t start =
      job.parts_done < 0 || static_cast<std::uint64_t>(job.parts_done) > parts ? 0 : job.parts_done;
  if (gate_) {
    std::error_code error;
    const auto asked = std::filesystem::is_directory(folder, error) ? folder : data_dir_;
    if (const auto free = gate_->free_bytes(asked)) {
      const auto written = start * part_bytes;
      const auto still = written >= plain_bytes ? 0 : plain_bytes - written;
      const auto needed = still > std::numeric_limits<std::uint64_t>::max() - kDownloadSpareBytes
                              ? std::numeric_limits<std::uint64_t>::max()
                              : still + kDownloadSpareBytes;
      if (*free < needed) co_return std::unexpected(Stop::retry(kNoRoomToDownload));
    }
  }

  const auto kept = std::min(plain_bytes, start * part_bytes);
  auto opening = tracked<void>([folder, partial, kept] { return open_partial(folder, partial, kept); });
  QARN_CO_CHECK(co_await std::move(opening));

  auto fetching = down_parts(job, partial, start);
  QARN_CO_CHECK(co_await std::move(fetching));

  auto checking = tracked<std::string>([partial, watched = halt()] { return flushed_digest(partial, watched); });
  QARN_CO_TRY(actual, co_await std::move(checking));
  if (actual != *digest) {
    qarn_log::debug(kBlobsLogTarget, "blobs: download {} has the wrong digest", job.blob_id);
    auto starting_over = corrupt_part(job, partial);
    QARN_CO_CHECK(co_await std::move(starting_over));
    co_return std::unexpected(Stop::retry(kPartNotOpened));
  }

  auto landing = tracked<bool>([partial, final_path] { return land_partial(partial, final_path); });
  QARN_CO_TRY(landed, co_await std::move(landing));
  std::optional<std::filesystem::path> landed_file;
  if (landed) landed_file = final_path;
  auto finishing = finish_down(job, std::move(landed_file));
  co_return co_await std::move(finishing);
}

qarn_core::Awaitable<Step<void>> BlobJobs::down_parts(Job& job, std::filesystem::path partial, std::uint64_t start) {
  const auto plain_bytes = static_cast<std::uint64_t>(*job.plain_bytes);
  const auto part_bytes = static_cast<std::uint64_t>(*job.part_bytes);
  const auto parts = static_cast<std::uint64_t>(*job.parts);
  Throttle throttle(options_.down_bytes_per_s, clock_);
  for (auto n = start; n < parts; ++n) {
    auto sending = send(Method::Get, fmt::format("/v1/blobs/{}/parts/{}", job.blob_id, n), std::nullopt,
                        kPartRequestTimeout);
    QARN_CO_TRY(reply, co_await std::move(sending));
    if (reply.status == 404) {
      if (blobs_off(reply.body)) co_return std::unexpected(refusal(404, reply.body));
      // A sync folder routinely brings a meeting's tracks before the files
      // of its blob, so a missing part is waited for like one on its way; a
      // relay has the whole blob before the tracks name it, so one it no
      // longer has is gone for good.
      if (transport_->local_dir()) co_return std::unexpected(Stop::retry(kStillOnItsWay));
      co_return std::unexpected(Stop::fail(kNoLongerOnServer));
    }
    if (reply.status == 409) co_return std::unexpected(Stop::retry(kStillOnItsWay));
    if (reply.status != 200) co_return std::unexpected(refusal(reply.status, reply.body));

    const auto aad = part_aad(job.blob_id, n);
    auto opened = crypto::open(key_, crypto::bytes_of(reply.body), crypto::bytes_of(aad));
    if (!opened || opened->bytes().size() != part_len(plain_bytes, part_bytes, n)) {
      if (note_bad_part(job.blob_id) >= kBadPartsBeforeRestart) {
        qarn_log::debug(kBlobsLogTarget, "blobs: download {} starts over after unreadable parts", job.blob_id);
        auto starting_over = corrupt_part(job, partial);
        QARN_CO_CHECK(co_await std::move(starting_over));
      }
      co_return std::unexpected(Stop::retry(kPartNotOpened));
    }
    forget_bad_parts(job.blob_id);
    auto plain = std::make_shared<qarn_core::Secret>(std::move(*opened));
    auto writing = tracked<void>([partial, offset = n * part_bytes, plain] {
      return write_part_at(partial, offset, plain->bytes());
    });
    QARN_CO_CHECK(co_await std::move(writing));
    auto counting = set_parts_done(job.blob_id, Direction::Down, static_cast<std::int64_t>(n + 1));
    QARN_CO_CHECK(co_await std::move(counting));
    job.parts_done = static_cast<std::int64_t>(n + 1);
    if (const auto pause = throttle.after(reply.body.size())) {
      auto waiting = wait(*pause);
      QARN_CO_CHECK(co_await std::move(waiting));
    }
  }
  co_return Step<void>{};
}

qarn_core::Awaitable<Step<void>> BlobJobs::corrupt_part(Job& job, std::filesystem::path partial) {
  auto removing = tracked<void>([partial] { return remove_file_step(partial); });
  QARN_CO_CHECK(co_await std::move(removing));
  auto resetting = set_parts_done(job.blob_id, Direction::Down, 0);
  QARN_CO_CHECK(co_await std::move(resetting));
  job.parts_done = 0;
  co_return Step<void>{};
}

qarn_core::Awaitable<Step<void>> BlobJobs::finish_down(const Job& job, std::optional<std::filesystem::path> landed) {
  auto record = [db = db_, job, with_track = job.kind && landed.has_value()]() -> Step<bool> {
    auto written = db->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<bool> {
      const auto here = QARN_TRY(meeting_exists(conn, job.meeting_id));
      if (!here) {
        QARN_CHECK(conn.execute("DELETE FROM sync_blobs WHERE blob_id = ?1 AND direction = 'down'", {job.blob_id}));
        return false;
      }
      if (with_track) {
        QARN_CHECK(conn.execute(
            "INSERT INTO tracks (id, meeting_id, kind, file, sample_rate, duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
            "ON CONFLICT (meeting_id, kind) DO UPDATE SET file = excluded.file, sample_rate = excluded.sample_rate, "
            "duration_ms = excluded.duration_ms",
            {qarn_core::new_id(), job.meeting_id, job.kind, job.file, job.sample_rate, job.duration_ms}));
      }
      QARN_CHECK(conn.execute(
          "UPDATE sync_blobs SET state = 'done', parts_done = COALESCE(parts, 0), last_error = NULL, updated_ms = ?2 "
          "WHERE blob_id = ?1 AND direction = 'down'",
          {job.blob_id, qarn_core::now_ms()}));
      return true;
    });
    if (!written) return std::unexpected(Stop::database(std::move(written).error()));
    return *written;
  };
  auto recording = tracked<bool>(std::move(record));
  QARN_CO_TRY(still_here, co_await std::move(recording));
  if (!still_here && landed) {
    auto removing = tracked<void>([file = *landed] { return remove_file_step(file); });
    QARN_CO_CHECK(co_await std::move(removing));
  }
  co_return Step<void>{};
}

}  // namespace qarn_sync::blobs
