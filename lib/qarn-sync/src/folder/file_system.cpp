// The system's file calls behind the sync folder's writes, and the seam
// that lets tests replace them.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "qarn_support/files.hpp"
#include "qarn_sync/folder/files.hpp"

namespace qarn_sync::folder {
namespace {

// Read/write for everyone before the umask: other users' cloud drive apps
// may need to read what this user writes.
constexpr unsigned kSyncFileMode = 0666;

std::error_code last_error() { return {errno, std::generic_category()}; }

FileSystem& system_calls() {
  static FileSystem calls;
  return calls;
}

FileSystem* current_calls = nullptr;

}  // namespace

std::error_code FileSystem::create_new(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto written = qarn_support::write_new_file(path, bytes, kSyncFileMode);
  return written ? std::error_code{} : written.error().code;
}

std::error_code FileSystem::link(const std::filesystem::path& existing, const std::filesystem::path& name) {
  return ::link(existing.c_str(), name.c_str()) == 0 ? std::error_code{} : last_error();
}

std::error_code FileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

std::error_code FileSystem::rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? std::error_code{}
                                                                                          : last_error();
}

FileSystem& file_system() { return current_calls != nullptr ? *current_calls : system_calls(); }

FileSystemOverride::FileSystemOverride(FileSystem& calls) : previous_(current_calls) { current_calls = &calls; }
FileSystemOverride::~FileSystemOverride() { current_calls = previous_; }

}  // namespace qarn_sync::folder
