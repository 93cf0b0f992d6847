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

qarn_support::Result<std::uint64_t, std::string> read_free(const std::filesystem::path& path) {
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
  std::uint64_t blocks = stats.f_bavail;
  std::uint64_t size = stats.f_frsize;
  if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size)
    return std::numeric_limits<std::uint64_t>::max();
  return blocks * size;
}

}  // namespace

qarn_support::Result<std::uint64_t, std::string> probe(const std::filesystem::path& path) {
  auto free = read_free(path);
  if (!free) {
    if (!g_probe_failing.exchange(true))
      qarn_log::warn(kTarget, "free space of {}: {} (the low-disk guard is off until it reads)", path.string(),
                     free.error());
  } else if (g_probe_failing.exchange(false)) {
    qarn_log::info(kTarget, "free space of {} readable again", path.string());
  }
  return free;
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) {
  auto free = probe(path);
  if (!free) return std::nullopt;
  return *free;
}

std::optional<std::string> start_check(std::uint64_t free_bytes) {
  if (free_bytes >= kStartMinimum) return std::nullopt;
  return fmt::format(
      "Only {} is free on this disk. A recording needs at least {} free, so it did not start. Free up some space "
      "and try again.",
      megabytes(free_bytes), human(kStartMinimum));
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

bool room_to_process(std::optional<std::uint64_t> free_bytes) { return !free_bytes || *free_bytes >= kStopLimit; }

std::string always_on_message(std::uint64_t free_bytes) {
  return fmt::format("The disk is almost full ({} free). Conversations are not saved until {} is free.",
                     human(free_bytes), human(kStartMinimum));
}

// The same sizes the models page shows.
std::string human(std::uint64_t bytes) { return qarn_core::models::overview::size_text(bytes); }

}  // namespace corvane::disk
