// Helpers shared by the import scanner's tests: file trees written by the
// test, an independent SHA-256 (the system's sha256sum) for the bytes a test
// assembles, and look-ups into a scan result.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "qarn_core/importer/scan.hpp"
#include "file_text.hpp"
#include "temp_dir.hpp"

namespace qarn_core::importer::testing {

using qarn_test::file_text;
using qarn_test::TempDir;

// Writes the file, making its folders first.
inline void put(const std::filesystem::path& path, std::string_view bytes = "") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets a file's modification time to exactly `ns` nanoseconds after 1970.
inline void set_mtime_ns(const std::filesystem::path& path, std::int64_t ns) {
  const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The lower-case hex SHA-256 that sha256sum prints for the file.
inline std::string sha256sum_file(const std::filesystem::path& path) {
  std::FILE* pipe = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r");
  if (!pipe) return {};
  char digest[65] = {};
  const std::size_t n = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, n);
}

// The same for bytes the test assembles.
inline std::string sha256sum(std::string_view bytes) {
  TempDir dir("qarn-sha256sum");
  put(dir / "bytes", bytes);
  return sha256sum_file(dir / "bytes");
}

// `n` little-endian bytes of `value`.
inline std::string little_endian(unsigned __int128 value, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i, value >>= 8) out.push_back(static_cast<char>(value & 0xff));
  return out;
}

// Bytes that differ from offset to offset, so windows taken from the wrong
// place give another hash.
inline std::string pattern(std::size_t n, unsigned seed = 1) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
  return out;
}

inline const scan::Item* item_at(const scan::ScanResult& result, const std::filesystem::path& path) {
  for (const auto& item : result.items)
    if (item.path == path) return &item;
  return nullptr;
}

inline std::vector<std::filesystem::path> item_paths(const scan::ScanResult& result) {
  std::vector<std::filesystem::path> paths;
  for (const auto& item : result.items) paths.push_back(item.path);
  return paths;
}

// The root as the scanner resolves it, since temporary folders may lie
// behind a link.
inline std::filesystem::path resolved(const TempDir& dir) { return std::filesystem::canonical(dir.path()); }

}  // namespace qarn_core::importer::testing
