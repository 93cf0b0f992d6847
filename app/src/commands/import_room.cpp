// Room on the library's disk for an import's recordings.
#include "corvane/commands/import_room.hpp"

#include <fmt/format.h>

#include "corvane/commands/import.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/saturating.hpp"

namespace corvane::commands::import {

namespace fs = std::filesystem;

using qarn_support::saturating_add;

FreeSpace disk_free_space() { return disk::probe; }

std::optional<std::string> room_refusal(const fs::path& folder, std::uint64_t bytes, const FreeSpace& free_space,
                                        std::string_view meeting_id) {
  const std::uint64_t needed = saturating_add(bytes, kRoomBeside);
  auto free = free_space(folder);
  // Unread, the disk is left to answer for itself: a write that runs out of
  // room still says so.
  if (!free || *free >= needed) return std::nullopt;
  qarn_log::warn(kTarget, "import: meeting {}: {} bytes needed, {} free; the recording is not brought in", meeting_id,
                 needed, *free);
  return fmt::format(
      "There is not enough room for this recording on the disk that holds the library: bringing it in needs {} free, "
      "and {} is free. Free some space, then import the file again.",
      disk::human(disk::rounded_up(needed)), disk::human(*free));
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
