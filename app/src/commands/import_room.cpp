// Room on the library's disk for an import's recordings.
#include "corvane/commands/import_room.hpp"

#include <fmt/format.h>

#include "corvane/commands/import.hpp"
#include "corvane/recording/disk.hpp"
#include "qarn_audio/import.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::import {

namespace fs = std::filesystem;

namespace {

// 16 kHz, one channel, two bytes a sample, behind a 44-byte header.
constexpr std::uint64_t kDecodedBytesPerSecond = 32'000;
constexpr std::uint64_t kWavHeader = 44;

}  // namespace

FreeSpace disk_free_space() { return disk::probe; }

std::uint64_t decoded_bytes(const fs::path& source, const std::optional<std::pair<std::int64_t, std::int64_t>>& window) {
  if (window) {
    const std::int64_t ms = window->second > window->first ? window->second - window->first : 0;
    return static_cast<std::uint64_t>(ms) * kDecodedBytesPerSecond / 1000 + kWavHeader;
  }
  auto probed = qarn_audio::import::probe(source);
  // An unreadable file is refused by the decode itself, with its own words.
  if (!probed) return 0;
  const auto [frames, rate] = *probed;
  if (!frames || rate == 0) {
    std::error_code error;
    const auto size = fs::file_size(source, error);
    return error ? 0 : size;
  }
  return *frames * kDecodedBytesPerSecond / rate + kWavHeader;
}

std::optional<std::string> room_refusal(const fs::path& folder, std::uint64_t bytes, const FreeSpace& free_space,
                                        std::string_view meeting_id) {
  const std::uint64_t needed = bytes + kRoomBeside;
  auto free = free_space(folder);
  // Unread, the disk is left to answer for itself: a write that runs out of
  // room still says so.
  if (!free || *free >= needed) return std::nullopt;
  qarn_log::warn(kTarget, "import: meeting {}: {} bytes needed, {} free; the recording is not brought in", meeting_id,
                 needed, *free);
  // Rounded up, so that the room the sentence names is room enough.
  const std::uint64_t needed_mib = (needed + disk::kMiB - 1) / disk::kMiB;
  return fmt::format(
      "There is not enough room for this recording on the disk that holds the library: bringing it in needs {} free, "
      "and {} is free. Free some space, then import the file again.",
      disk::human(needed_mib * disk::kMiB), disk::human(*free));
}

bool out_of_room(std::error_code error) { return qarn_core::Error::io(error).is(qarn_core::Error::Kind::DiskFull); }

}  // namespace corvane::commands::import
