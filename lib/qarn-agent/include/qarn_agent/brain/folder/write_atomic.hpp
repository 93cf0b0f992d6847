// How every file of the notes folder reaches the disk: whole or not at all,
// so a notes application or a sync client reading the folder never sees
// half a page.
#pragma once

#include <filesystem>
#include <string_view>

#include "qarn_core/library/error.hpp"

namespace qarn_agent::brain::folder {

// Creates the missing folders above `path`, writes the bytes to a new
// ".orvek-XXXXXX.tmp" beside it (owner-only, kept by the page), flushes them
// and renames the temporary over `path`. A path without a folder is Invalid
// "no folder for {}"; on any failure no temporary stays and the old file is
// untouched.
[[nodiscard]] qarn_core::Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qarn_agent::brain::folder
