// Room on the library's disk for an import's recordings.
#include "corvane/commands/import_room.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "corvane/commands/import.hpp"
#include "qarn_audio/import.hpp"
#include "qarn_audio/wav.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/saturating.hpp"

namespace corvane::commands::import {

namespace fs = std::filesystem;

namespace {

// A decode writes what a recording's track holds: one channel, two bytes a
// sample.
constexpr std::uint64_t kDecodedBytesPerSecond = qarn_audio::wav::kTrackRate * 2;
constexpr std::uint64_t kWavHeader = qarn_audio::wav::kHeaderBytes;
using qarn_support::saturating_add;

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
  return decoded_bytes(*probed, source);
}

std::uint64_t decoded_bytes(const Probed& probed, const fs::path& source) {
  const auto [frames, rate] = probed;
  if (!frames || rate == 0) return size_or_zero(source);
  return *frames * kDecodedBytesPerSecond / rate + kWavHeader;
}

std::uint64_t processing_bytes(std::uint64_t decoded) {
  return saturating_add(decoded, saturating_add(decoded, decoded));
}

std::uint64_t processing_bytes(std::uint64_t mic, std::uint64_t system) {
  const std::uint64_t longer = std::max(mic, system);
  return saturating_add(saturating_add(mic, system), saturating_add(longer, longer));
}

std::optional<std::string> room_refusal(const fs::path& folder, std::uint64_t bytes, const FreeSpace& free_space,
                                        std::string_view meeting_id) {
  const std::uint64_t needed = saturating_add(bytes, kRoomBeside);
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

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

qarn_support::Result<fs::path, std::string> copy_in(const fs::path& source, const fs::path& folder,
                                                    std::string_view file_name, std::uint64_t decoded,
                                                    const FreeSpace& free_space) {
  const fs::path destination = folder / file_name;
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) {
    const std::uint64_t bytes = saturating_add(size_or_zero(source), processing_bytes(decoded));
    if (auto refused = room_refusal(folder, bytes, free_space, folder.filename().string()))
      return std::unexpected(std::move(*refused));
    // Private like every file of the library, whatever the source allowed.
    auto copied = qarn_support::copy_new_file(source, destination);
    error = copied ? std::error_code() : copied.error().code;
  }
  if (error) {
    qarn_log::error(kTarget, "import copy {} -> {}: {}", source.string(), destination.string(), error.message());
    return std::unexpected(std::string(qarn_support::no_room(error) ? kDiskFullOnImport : kCopyFailed));
  }
  return destination;
}

}  // namespace corvane::commands::import
