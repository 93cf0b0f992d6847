// The state behind a `FolderRelay` and the operations that answer its
// routes: the front (relay_front.cpp), device files (device_files.cpp),
// leases with the local write lock (folder_leases.cpp), the push and pull of
// operations (ops_push.cpp, ops_reading.cpp, ops_pull.cpp) and recordings
// (blob_store.cpp).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/folder/relay.hpp"

namespace qarn_sync::folder {

// A device's public entry in the group, sealed in devices/<KEY>.json.
struct DeviceFile {
  std::uint32_t v = 1;
  std::string device_id;
  std::string group;
  std::string name;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> last_seen_ms;
  std::optional<std::string> executor;
  std::vector<std::string> removed;
  std::optional<std::map<std::string, std::int64_t>> read_upto;
  std::optional<std::int64_t> online_since_ms;
  friend bool operator==(const DeviceFile&, const DeviceFile&) = default;
};

struct DeviceScan {
  std::vector<DeviceFile> devices;
  std::set<std::string> removed;
  std::set<std::string> unreadable;
};

// A batch file that failed to read, in the form it had then.
struct Invalid {
  std::optional<std::chrono::system_clock::time_point> modified;
  std::uint64_t size = 0;
  // Since when the file has been invalid in this form.
  std::chrono::steady_clock::time_point since;
  std::chrono::steady_clock::time_point failed_at;
  std::chrono::system_clock::time_point failed_wall;
};

// Per device, the position after which a sequence number is missing, and
// since when.
struct Gap {
  std::int64_t position = 0;
  std::chrono::steady_clock::time_point since;
};

struct State {
  std::optional<DeviceFile> own;
  std::int64_t last_write_ms = 0;
  std::map<std::string, std::int64_t> read_upto;
  bool ready = false;
  // Pull's bookkeeping, kept for the relay's life.
  std::map<std::filesystem::path, Invalid> invalid;
  std::map<std::string, std::set<std::filesystem::path>> seen;
  std::map<std::string, Gap> gaps;
};

// The sequence number under which each op id of this device was written.
struct WriteState {
  std::map<std::string, std::int64_t> ids;
  // `ids` holds this device's newest batch files.
  bool seeded = false;
};

// Per device, the last sequence number already delivered.
using Cursor = std::map<std::string, std::int64_t>;

// An open lock file; closing it lets the lock go.
class LockFile {
 public:
  explicit LockFile(int fd) : fd_(fd) {}
  LockFile(LockFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LockFile& operator=(LockFile&&) = delete;
  ~LockFile();

 private:
  int fd_;
};

inline constexpr std::string_view kNoSuchRoute = "no such route";
inline constexpr std::string_view kDeviceFileLabel = "orvek-folder-device-1:";

struct Inner {
  Inner(std::filesystem::path dir_in, std::string group_in, std::string device_in, const qarn_core::Key& key_in,
        FolderOptions options_in)
      : dir(std::move(dir_in)),
        group(std::move(group_in)),
        device(std::move(device_in)),
        options(std::move(options_in)),
        key(key_in) {}

  std::filesystem::path dir;
  std::string group;
  std::string device;
  FolderOptions options;
  qarn_core::Key key;
  // A holder of the write lock that never lets go must not park a pool
  // thread for good: the caller has long timed out and retries, and push's
  // op ids find a late batch again.
  std::chrono::milliseconds lock_wait_limit{60'000};
  // Monotonic time of the waits for late files; tests move it on.
  std::function<std::chrono::steady_clock::time_point()> steady_now = [] { return std::chrono::steady_clock::now(); };
  // Taken before `state_lock` when both are held.
  std::mutex write_state_lock;
  WriteState write_state;
  mutable std::mutex state_lock;
  State state;

  // relay_front.cpp
  Result<Response> handle(const Request& request);
  Result<void> ready();
  Result<void> check_folder() const;
  Result<Response> route(const Request& request, const std::vector<std::string>& segments);

  // device_files.cpp
  std::filesystem::path devices_dir() const;
  std::filesystem::path own_device_path() const;
  std::optional<DeviceFile> read_own_file() const;
  std::optional<DeviceFile> open_device(std::string_view bytes, std::string_view expected_key) const;
  Result<void> write_own(const DeviceFile& record) const;
  std::optional<DeviceFile> own_now() const;
  void touch();
  Result<DeviceScan> scan_devices() const;
  Result<Response> list_devices() const;
  Result<Response> remove(std::string_view id);
  Result<Response> rename(std::string_view id, std::string_view body);
  std::vector<std::string> previous_ids() const;
  // Under the state lock.
  Result<DeviceFile> own_entry(std::int64_t now);

  // ops_push.cpp
  Result<Response> push(std::string_view body);
  std::int64_t high_water() const;
  void set_high_water(std::int64_t value) const;
  std::filesystem::path own_ops_dir() const;
  Result<std::vector<files::BatchName>> own_batches() const;

  // ops_reading.cpp
  std::optional<files::Batch> read_batch(std::string_view from_device, const files::BatchName& name);
  std::chrono::steady_clock::duration invalid_for(const files::BatchName& name);
  std::chrono::steady_clock::duration gap_for(const std::string& from_device, std::int64_t position);

  // ops_pull.cpp
  Result<Response> pull(std::string_view query);
  Result<Response> stuck_sentence(const std::vector<std::string>& stuck) const;

  // blob_store.cpp
  Result<Response> blobs(Method method, std::span<const std::string> segments, std::string_view body) const;

  // folder_leases.cpp
  Result<Response> lease(std::string_view job, std::string_view action) const;
  Result<std::optional<LockFile>> write_lock() const;
  std::optional<std::filesystem::path> lock_path() const;
};

// "folder-<group>-<KEY><suffix>" in the local folder.
std::string local_file_name(std::string_view group, std::string_view key, std::string_view suffix);

}  // namespace qarn_sync::folder
