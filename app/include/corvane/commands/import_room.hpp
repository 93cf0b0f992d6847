// Room on the library's disk for what an import brings in: a copy or a
// decoded recording is refused before its first byte when the disk cannot
// hold it, and a write that still runs out of room says the disk is full.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/recording/disk.hpp"
#include "qarn_core/pipeline/room.hpp"
#include "qarn_support/result.hpp"

namespace corvane::commands::import {

inline constexpr std::string_view kDiskFullOnImport =
    "The disk that holds the library is full, so the recording could not be brought into the app's folder. It can "
    "be imported again once there is room.";

// The room an import's recordings and their transcription write, reckoned
// as the pipeline reckons what a waiting meeting asks for.
inline constexpr std::uint64_t kRoomBeside = qarn_core::pipeline::room::kBeside;
using qarn_core::pipeline::room::decoded_bytes;
using qarn_core::pipeline::room::processing_bytes;
using qarn_core::pipeline::room::Probed;
using qarn_core::pipeline::room::size_or_zero;

// The free bytes on the volume of a folder; `corvane::disk::probe` outside
// tests.
using FreeSpace = std::function<qarn_support::Result<std::uint64_t, std::string>(const std::filesystem::path&)>;
FreeSpace disk_free_space();

// None when `folder`'s disk holds `bytes` and `kRoomBeside` more (or its free
// space cannot be read), else the sentence saying what is needed and what is
// free, logged for the meeting.
std::optional<std::string> room_refusal(const std::filesystem::path& folder, std::uint64_t bytes,
                                        const FreeSpace& free_space, std::string_view meeting_id);

// Copies the recording `source`, which decodes to `decoded` bytes
// (`decoded_bytes`), into `folder` (made when missing) as `file_name`, which
// must not be there yet, unless `room_refusal` refuses the copy and what its
// transcription writes; answers the copy's path. A copy that fails leaves
// nothing behind and says whether the disk was full.
qarn_support::Result<std::filesystem::path, std::string> copy_in(const std::filesystem::path& source,
                                                                const std::filesystem::path& folder,
                                                                std::string_view file_name, std::uint64_t decoded,
                                                                const FreeSpace& free_space = disk_free_space());

}  // namespace corvane::commands::import
