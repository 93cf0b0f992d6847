// The files of a sync folder: a folder that a cloud drive copies between the
// user's computers stands in for a relay server, and nothing coordinates its
// writers. Two devices may write at the same moment, and the drive may
// deliver a file late, in pieces, as a placeholder not yet downloaded or as
// a conflict copy under a changed name. So a file is never written in
// place: it is written whole under a temporary name first and then renamed
// over its target (`write_replace`) or linked to a name that must still be
// free (`write_new`). Devices publish their operations as batch files in
// `ops/<DEVICE>/`, each checked by its length and SHA-256 digest, so a file
// still arriving reads as none rather than as a shorter batch.
//
// Everything here blocks on the file system and keeps no state; callers run
// it on the blocking-work pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "qarn_sync/error.hpp"

namespace qarn_sync::folder {

template <class T>
using FsResult = std::expected<T, std::error_code>;

// The file-system calls through which the sync folder's files are written.
// The system's calls by default; tests put in their own to make a write
// fail the way read-only folders, full disks and drives without hard links
// do (tests run as root, where the real ones do not fail).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates `path`, refusing an existing one, writes `bytes`, flushes their
  // data to the disk and closes it; a partial file is removed.
  virtual std::error_code create_new(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
  virtual std::error_code link(const std::filesystem::path& existing, const std::filesystem::path& name);
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // A rename that refuses to replace `to` (EEXIST); EINVAL where the file
  // system cannot promise that.
  virtual std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
};

// The calls in use.
FileSystem& file_system();

// Puts `calls` in use until it goes. For tests; not safe while another
// thread writes a sync folder.
class FileSystemOverride {
 public:
  explicit FileSystemOverride(FileSystem& calls);
  ~FileSystemOverride();
  FileSystemOverride(const FileSystemOverride&) = delete;
  FileSystemOverride& operator=(const FileSystemOverride&) = delete;

 private:
  FileSystem* previous_;
};

namespace files {

inline constexpr std::string_view kTempPrefix = ".tmp-";
inline constexpr std::string_view kBatchMagic = "ORVEK-OPS 1";
inline constexpr std::string_view kBatchSuffix = ".ops";
inline constexpr std::size_t kMaxHeaderLine = 127;

inline constexpr std::string_view kFolderNotFound =
    "The sync folder cannot be found. Check that your cloud drive app is running and the folder is still there.";
inline constexpr std::string_view kCouldNotRead = "Orvek could not read the sync folder. Sync tries again on its own.";
inline constexpr std::string_view kCannotWrite =
    "Orvek cannot write to the sync folder. Check that the folder is not read-only.";
inline constexpr std::string_view kDriveFull = "The drive that holds the sync folder is full.";
inline constexpr std::string_view kCouldNotWrite =
    "Orvek could not write to the sync folder. Sync tries again on its own.";

// Writes `bytes` to a new ".tmp-<ULID>" file in `folder`: its path.
FsResult<std::filesystem::path> write_temp(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes);
// Makes `path` hold exactly `bytes`, replacing what was there. A rename
// refused with a permission error (a drive's sync app holding the file for
// a moment) is tried again up to three times over 300 ms.
FsResult<void> write_replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Creates `path` with `bytes` only while the name is free: AlreadyExists
// (std::errc::file_exists) when another writer took it.
FsResult<void> write_new(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Removes temporary files left in `folder` for more than an hour. Never fails.
void sweep_temps(const std::filesystem::path& folder);

// The user's sentence for a file-system failure met while reading or
// writing the sync folder, as a config-kind error.
SyncError io_error(const std::error_code& error, bool writing);

// The device key of a file-name part: upper case, or none unless it is 1 to
// 64 ASCII letters, digits, "-" and "_".
std::optional<std::string> device_key(std::string_view text);
std::string hex(std::span<const std::uint8_t> bytes);

struct BatchOp {
  std::int64_t seq = 0;
  std::string op_id;
  // The sealed op exactly as the client pushed it.
  std::string blob;

  friend bool operator==(const BatchOp&, const BatchOp&) = default;
};

// The body of a batch file: the ops `first`..`last` of one device.
struct Batch {
  std::uint32_t v = 1;
  std::string group;
  std::string device;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::vector<BatchOp> ops;

  friend bool operator==(const Batch&, const Batch&) = default;
};

// "<first>-<last>.ops"
std::string batch_file_name(std::int64_t first, std::int64_t last);

// "ORVEK-OPS 1 <length> <sha-256 hex>\n" and the compact JSON body.
std::vector<std::uint8_t> encode_batch(const Batch& batch);
// The batch when the file is whole and is exactly the batch first..last of
// `device` (letter case aside); none for anything else, which callers take
// for a file damaged or still arriving. The group is the caller's to check.
std::optional<Batch> decode_batch(std::span<const std::uint8_t> bytes, std::string_view device, std::int64_t first,
                                  std::int64_t last);

// One batch file found in a device's folder.
struct BatchName {
  std::filesystem::path path;
  std::optional<std::chrono::system_clock::time_point> modified;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::uint64_t size = 0;
  // Nothing stands between the second number and ".ops" (not a conflict copy).
  bool exact = false;
  // An iCloud Drive placeholder of a file not yet downloaded.
  bool placeholder = false;
};

// Appends every batch file of one device folder, in the listing's order.
FsResult<void> list_batches(const std::filesystem::path& folder, std::vector<BatchName>& list);

}  // namespace files
}  // namespace qarn_sync::folder
