// How the scanner reads file names beyond their extensions, which the import
// readers' dispatch defines (qarn_import::dispatch::extension).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qarn_core::importer::scan {

// The name before its last dot; the whole name without a dot or when its
// only dot leads it.
std::string_view stem_of(std::string_view name);

// The path's last component when it is valid UTF-8.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

}  // namespace qarn_core::importer::scan
