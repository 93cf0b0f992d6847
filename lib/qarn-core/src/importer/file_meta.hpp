// What the scanner reads of a path's metadata: its kind, and the size and
// modification time that the content hashes take.
#pragma once

#include <filesystem>
#include <optional>

#include "qarn_core/importer/hash.hpp"

namespace qarn_core::importer::scan {

enum class FileKind { Folder, Regular, Link, Other };

struct FileMeta {
  FileKind kind = FileKind::Other;
  FileStamp stamp;
};

enum class Links { Follow, DontFollow };

// None when the metadata cannot be read.
std::optional<FileMeta> read_meta(const std::filesystem::path& path, Links links);

}  // namespace qarn_core::importer::scan
