// Writing files so that no reader, another process included, ever takes half
// a file for a whole one: a new file is written, flushed to the disk and
// closed before it counts; a replaced file is written under a temporary name
// beside it and renamed over it, so readers see the old bytes or the new.
// The settings file, the key files and sealed secrets, the engine's model
// progress records and its derived vocabulary all go through here, and the
// copies of imported recordings and of an update's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "qarn_support/result.hpp"

namespace qarn_support {
enum class ReadRefusal;
}
template <>
struct std::is_error_code_enum<qarn_support::ReadRefusal> : std::true_type {};

namespace qarn_support {

// Files only this user may read: the key files and the sealed secrets.
inline constexpr unsigned kPrivateFileMode = 0600;

// A failed file operation: the system's error and the file it concerned
// (the temporary file while writing it, the target when the rename failed).
struct FileError {
  std::error_code code;
  std::filesystem::path path;
};

// Whether an operating-system failure, given by its errno value, was for
// want of room: the disk is full or the quota is used up.
bool no_room(int system_errno);
// The same for an error code; only one that carries an errno can say so.
bool no_room(const std::error_code& error);

// Creates `path` new, refusing an existing file or link, with permission bits
// `mode` (less the umask), writes `bytes`, flushes them to the disk and
// closes it. On failure the partial file is removed.
Result<void, FileError> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                              unsigned mode);

struct ReplaceOptions {
  // The permission bits of the new file (less the umask).
  unsigned mode = 0644;
  // Flush the bytes to the disk before the rename, so that after a crash the
  // target holds the old bytes or the new, never an empty file. Off only for
  // records rewritten many times a second and worthless after a crash.
  bool sync = true;
  // The temporary name is fixed, so one left by a crash may be there: it is
  // truncated and reused. By default the temporary must be new, since two
  // writers given unique names must never share one.
  bool reuse_temporary = false;
};

// Writes `bytes` to `temporary` (beside `target`, on the same file system)
// and renames it over `target`. On failure the temporary is removed and
// `target` keeps its old bytes.
Result<void, FileError> replace_file(const std::filesystem::path& target,
                                            const std::filesystem::path& temporary, std::string_view bytes,
                                            const ReplaceOptions& options = {});

struct CopyOptions {
  // The permission bits of the copy, set exactly: neither the source's nor
  // narrowed by the umask.
  unsigned mode = kPrivateFileMode;
  // Whether a source that is a symbolic link is followed or refused.
  bool follow_source_link = true;
};

// Copies the bytes of `source`, which must be a regular file, to `target`,
// created new (an existing file or link is refused), flushes them to the disk
// and closes it. On failure the partial copy is removed.
Result<void, FileError> copy_new_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                      const CopyOptions& options = {});

// Reading a file that someone else may have put in place: a shared sync
// folder, or the data folder, which the user and other programs can reach.
// Only a regular file is read: a FIFO, a device, a socket or a folder under
// the expected name is refused at once, never waited on or read endlessly.
struct ReadOptions {
  // The most bytes the reader accepts; counted as they are read, since the
  // length a listing gave may be stale, or 0 for a device.
  std::uint64_t max_bytes = 256ull * 1024 * 1024;
  // Whether a symbolic link at the path is followed (to a regular file).
  bool follow_links = true;
};

// Why `read_regular_file` refused a file it could open; the codes compare
// equal to std::errc::invalid_argument and std::errc::file_too_large.
enum class ReadRefusal {
  not_a_regular_file = 1,
  too_large,
};
std::error_code make_error_code(ReadRefusal refusal);

// The whole file. A folder fails with is_a_directory, a link that is not
// followed with the system's ELOOP, and any other special file or a file
// over the limit with a `ReadRefusal`.
Result<std::string, FileError> read_regular_file(const std::filesystem::path& path, const ReadOptions& options = {});

// The same for binary contents (key bytes, sealed secrets).
inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Result<void, FileError> write_new_file(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes, unsigned mode) {
  return write_new_file(path, as_chars(bytes), mode);
}
inline Result<void, FileError> replace_file(const std::filesystem::path& target,
                                                   const std::filesystem::path& temporary,
                                                   std::span<const std::uint8_t> bytes,
                                                   const ReplaceOptions& options = {}) {
  return replace_file(target, temporary, as_chars(bytes), options);
}

}  // namespace qarn_support
