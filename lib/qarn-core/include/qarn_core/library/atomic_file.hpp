// Atomic file replacement for the data folder's files: written beside the
// target under a temporary name no other writer picks, flushed to disk, then
// renamed over the target (qarn_support::replace_file), so a reader (another
// process included) sees either the old file or the whole new one.
#pragma once

#include <filesystem>
#include <string_view>

#include "qarn_core/library/error.hpp"

namespace qarn_core {

// Writes `contents` to `target` atomically. The parent folder must exist.
// `mode` is the new file's permission bits.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view contents,
                               unsigned mode = 0644);

// Flushes the folder itself to the disk, so that a rename that replaced a
// file in it survives a power cut.
Result<void> sync_folder(const std::filesystem::path& folder);

// Reads a whole regular file of the data folder (at most 256 MiB); a missing
// file is Io with ENOENT, and a FIFO or device under the name is refused at
// once rather than waited on or read without end.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace qarn_core
