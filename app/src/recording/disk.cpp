// Free disk space: the volume probe and the verdicts on recording, listening, downloads and transfers.
#include "corvane/recording/disk.hpp"

#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "qarn_core/models/overview.hpp"
#include "qarn_log/log.hpp"

namespace corvane::disk {
namespace {

// Whether the last probe failed, so each change of state is logged once.
std::atomic<bool> g_probe_failing{false};

std::string megabytes(std::uint64_t bytes) { return fmt::format("{} MB", bytes / kMiB); }

qarn_support::Result<Room, std::string> read_room(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (;;) {
    // A path whose metadata cannot be read for any reason counts as missing.
    std::error_code ec;
    auto status = std::filesystem::status(at, ec);
    if (!ec && std::filesystem::exists(status)) break;
    if (at.empty() || at.parent_path() == at) {
      return std::unexpected(fmt::format("no existing folder above {}", path.string()));
    }
    at = at.parent_path();
  }
  std::string text = at.string();
  if (text.find('\0') != std::string::npos) return std::unexpected(std::string("path holds a zero byte"));
  struct statvfs stats {};
  if (::statvfs(text.c_str(), &stats) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return room_of(stats);
}

// Logs each change between a probe that reads and one that fails, once.
template <class T>
void note_probe(const std::filesystem::path& path, const qarn_support::Result<T, std::string>& read) {
  if (!read) {
    if (!g_probe_failing.exchange(true))
      qarn_log::warn(kTarget, "free space of {}: {} (the low-disk guard is off until it reads)", path.string(),
                     read.error());
  } else if (g_probe_failing.exchange(false)) {
    qarn_log::info(kTarget, "free space of {} readable again", path.string());
  }
}

}  // namespace

Room room_of(const struct statvfs& stats) {
  const std::uint64_t blocks = stats.f_bavail;
  const std::uint64_t size = stats.f_frsize;
  Room room;
  room.bytes = size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size
                   ? std::numeric_limits<std::uint64_t>::max()
                   : blocks * size;
  // A file system that counts no files at all (btrfs) has no such limit.
  if (stats.f_files != 0) room.files = stats.f_favail;
  return room;
}

qarn_support::Result<std::uint64_t, std::string> probe(const std::filesystem::path& path) {
  auto room = read_room(path);
  note_probe(path, room);
  if (!room) return std::unexpected(std::move(room.error()));
  return room->bytes;
}

std::optional<Room> free_room(const std::filesystem::path& path) {
  auto room = read_room(path);
  note_probe(path, room);
  if (!room) return std::nullopt;
  return *room;
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) {
  auto free = probe(path);
  if (!free) return std::nullopt;
  return *free;
}

std::optional<std::string> start_check(std::uint64_t free_bytes) {
  if (free_bytes >= kStartMinimum) return std::nullopt;
  // Both in megabytes: "1000 MB" beside "1 GB" reads as if there were room.
  return fmt::format(
      "Only {} is free on this disk. A recording needs at least {} free, so it did not start. Free up some space "
      "and try again.",
      megabytes(free_bytes), megabytes(kStartMinimum));
}

Verdict while_recording(std::uint64_t free_bytes) {
  if (free_bytes >= kNoticeLimit) return {};
  if (free_bytes >= kStopLimit)
    return {Verdict::Kind::Notice, fmt::format("Low disk space: {} left", human(free_bytes))};
  return {Verdict::Kind::Stop,
          fmt::format("The recording stopped because the disk is almost full ({} left). What was recorded is saved "
                      "and being transcribed.",
                      megabytes(free_bytes))};
}

qarn_core::RoomShort room_to_process(const std::optional<Room>& room, std::uint64_t bytes) {
  using qarn_core::RoomShort;
  if (!room) return RoomShort::Nothing;
  if (room->bytes < bytes) return RoomShort::Space;
  if (room->files && *room->files < kFilesToProcess) return RoomShort::Files;
  return RoomShort::Nothing;
}

std::uint64_t rounded_up(std::uint64_t bytes) {
  // Under a gigabyte `human` shows whole megabytes, above it tenths of one
  // (a tenth is no whole number of bytes, hence the wide sums).
  using Wide = unsigned __int128;
  if (bytes < kGiB) return (bytes + kMiB - 1) / kMiB * kMiB;
  const Wide tenths = (Wide{bytes} * 10 + kGiB - 1) / kGiB;
  const Wide up = (tenths * kGiB + 9) / 10;
  return up > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                        : static_cast<std::uint64_t>(up);
}

std::string always_on_message(std::uint64_t free_bytes) {
  return fmt::format("The disk is almost full ({} free). Conversations are not saved until {} is free.",
                     human(free_bytes), human(kStartMinimum));
}

// The same sizes the models page shows.
std::string human(std::uint64_t bytes) { return qarn_core::models::overview::size_text(bytes); }

}  // namespace corvane::disk
