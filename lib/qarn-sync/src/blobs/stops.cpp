// The stops that end a step of a transfer, the relay's refusals read as
// stops with the user's sentence, and the small readers every path shares.
#include <sys/statvfs.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/client.hpp"

namespace qarn_sync::blobs {

Stop Stop::sync(SyncError error) {
  Stop stop(Kind::Sync, {});
  stop.error_.emplace(std::move(error));
  return stop;
}

Stop Stop::of(SyncError error) {
  if (error.is(SyncError::Kind::Unreachable)) return retry(kRelayUnreachable);
  return sync(std::move(error));
}

SyncError Stop::into_sync() const {
  if (kind_ == Kind::Sync && error_) return *error_;
  return SyncError::protocol(std::string(client::kStepDied));
}

bool blobs_off(std::string_view body) {
  const auto reply = json_of(body);
  if (!reply.is_object()) return false;
  const auto error = reply.find("error");
  return error != reply.end() && error->is_string() && error->get<std::string>() == kRelayStoresNoBlobs;
}

Stop refusal(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 401:
    case 403:
      return Stop::retry(kDeviceNotAccepted);
    case 404:
      return blobs_off(body) ? Stop::retry_long(kNoRecordings) : Stop::retry(kTurnedDown);
    case 413:
      return Stop::fail(kRecordingTooLarge);
    case 507:
      return Stop::retry_long(kRelayFull);
    default:
      return Stop::retry(kTurnedDown);
  }
}

nlohmann::json json_of(std::string_view bytes) {
  auto value = nlohmann::json::parse(bytes, nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

std::string_view direction_text(Direction direction) {
  switch (direction) {
    case Direction::Up:
      return "up";
    case Direction::Down:
      return "down";
    case Direction::Delete:
      return "delete";
  }
  return "up";
}

std::optional<Direction> direction_of(std::string_view text) {
  for (const auto direction : {Direction::Up, Direction::Down, Direction::Delete})
    if (direction_text(direction) == text) return direction;
  return std::nullopt;
}

Job job_of(const qarn_core::Row& row) {
  Job job;
  job.blob_id = row.text(0);
  job.meeting_id = row.text(1);
  job.file = row.text(2);
  job.kind = row.opt_text(3);
  job.sample_rate = row.opt_int64(4);
  job.duration_ms = row.opt_int64(5);
  job.state = row.text(6);
  job.parts = row.opt_int64(7);
  job.part_bytes = row.opt_int64(8);
  job.parts_done = row.int64(9);
  job.plain_bytes = row.opt_int64(10);
  job.plain_sha256 = row.opt_text(11);
  job.sealed_bytes = row.opt_int64(12);
  job.sealed_sha256 = row.opt_text(13);
  job.last_error = row.opt_text(14);
  return job;
}

std::optional<std::uint64_t> volume_free_bytes(const std::filesystem::path& path) {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

}  // namespace qarn_sync::blobs
