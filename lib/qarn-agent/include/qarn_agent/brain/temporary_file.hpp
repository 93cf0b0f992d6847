// Replacing a file of the brain features (brain.json, the notes folder's
// pages and index) through a temporary file beside it whose name carries six
// random letters and digits, so that two writers never share a temporary and
// a notes application watching the folder can tell ours from its own files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "qarn_core/library/error.hpp"

namespace qarn_agent::brain {

// Builds the temporary's file name from the six random characters.
using TemporaryName = std::function<std::string(std::string_view letters)>;

// Writes `bytes` to a new temporary in the target's folder (permission bits
// `mode`), flushes it to the disk and renames it over `target`. A name
// already taken is drawn again. On failure no temporary stays and the
// target keeps its old bytes.
[[nodiscard]] qarn_core::Result<void> replace_through_temporary(const std::filesystem::path& target,
                                                                const TemporaryName& temporary_name,
                                                                std::string_view bytes, unsigned mode);

}  // namespace qarn_agent::brain
