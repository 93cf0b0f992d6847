// Content hashes of imported files, so that applying an import plan
// recognises content imported before even after the file was moved or
// renamed, and short ids that name one item inside a plan. Both are SHA-256
// written as lower-case hexadecimal. Large files are not read whole: their
// sampled hash covers the size, the modification time and the first and
// last MiB, so it changes when the file is touched.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "qarn_core/library/error.hpp"

namespace qarn_core::importer {

// Whole files are streamed through one buffer of this size.
inline constexpr std::size_t kHashBlockBytes = 65'536;
// The first and the last this many bytes go into a sampled hash.
inline constexpr std::uint64_t kSampleWindowBytes = 1'048'576;

// What the hashes read of a file's metadata.
struct FileStamp {
  std::uint64_t size = 0;
  // Nanoseconds since 1970-01-01 UTC; 0 when unknown or earlier.
  unsigned __int128 mtime_ns = 0;
};

// Two lower-case hex digits per byte, in order: 64 characters.
std::string hex(const std::array<std::uint8_t, 32>& digest);
// `hex` of the SHA-256 of the bytes.
std::string sha_hex(std::string_view bytes);
// The first 16 digits of `sha_hex` of the path's text (invalid UTF-8
// replaced by U+FFFD): names an item by where it is, not by what it holds.
std::string short_id(const std::filesystem::path& path);

// "sampled", a zero byte, the size and the modification time (8 and 16 bytes,
// little-endian), then the first and the last min(size, 1 MiB) bytes. A file
// that is shorter than `stamp` says fails.
Result<std::string> sample_hash(const std::filesystem::path& path, const FileStamp& stamp);
// The whole file's SHA-256, or its sampled hash when `stamp` gives it more
// than `max_hash_bytes`.
Result<std::string> audio_hash(const std::filesystem::path& path, const FileStamp& stamp,
                               std::uint64_t max_hash_bytes);

}  // namespace qarn_core::importer
