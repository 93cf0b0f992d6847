#include <cerrno>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include "folder/relay_inner.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/folder/files.hpp"

namespace qarn_sync::folder {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLeasesLogTarget = "qarn_sync::folder";
constexpr auto kLockPollEvery = std::chrono::milliseconds(50);

Response refused() { return reply(409, {{"error", "another device runs this job"}}); }

bool is_job_id(std::string_view job) {
  return job.size() == 26 && job[0] >= '0' && job[0] <= '7' && qarn_core::is_ulid(job);
}

SyncError lock_failure(std::string_view kind) {
  qarn_log::debug(kLeasesLogTarget, "sync folder: local lock: {}", kind);
  return SyncError::config(std::string(files::kCouldNotWrite));
}

}  // namespace

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Response> Inner::lease(std::string_view job, std::string_view action) const {
  if (!is_job_id(job)) return reply(400, {{"error", "bad job id"}});
  if (action == "release") return reply(200, {{"granted", true}});
  if (action != "claim" && action != "renew") return reply(404, {{"error", kNoSuchRoute}});
  if (!options.job_executor || !options.executor) return refused();
  const auto job_executor = (*options.job_executor)(std::string(job));
  if (!job_executor || !qarn_support::iequals_ascii(*job_executor, *options.executor)) return refused();
  auto scan = QARN_TRY(scan_devices());
  if (scan.removed.contains(device)) return refused();
  for (const auto& key : scan.unreadable)
    if (key < device && !scan.removed.contains(key)) return refused();
  const DeviceFile* first = nullptr;
  for (const auto& record : scan.devices) {
    if (!record.executor || !qarn_support::iequals_ascii(*record.executor, *options.executor)) continue;
    if (!first || record.device_id < first->device_id) first = &record;
  }
  if (first && first->device_id == device) return reply(200, {{"granted", true}});
  return refused();
}

std::optional<fs::path> Inner::lock_path() const {
  if (!options.local_dir) return std::nullopt;
  return *options.local_dir / local_file_name(group, device, ".lock");
}

Result<std::optional<LockFile>> Inner::write_lock() const {
  auto path = lock_path();
  if (!path) return std::optional<LockFile>();
  std::error_code error;
  fs::create_directories(path->parent_path(), error);
  if (error) return std::unexpected(lock_failure(error.message()));
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(lock_failure(std::error_code(errno, std::generic_category()).message()));
  LockFile file(fd);
  // flock, not fcntl locks: any close of the file in this process would
  // drop an fcntl lock.
  const auto give_up = std::chrono::steady_clock::now() + lock_wait_limit;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(lock_failure(std::error_code(errno, std::generic_category()).message()));
    if (std::chrono::steady_clock::now() >= give_up) return std::unexpected(lock_failure("timed out"));
    std::this_thread::sleep_for(kLockPollEvery);
  }
  return std::optional<LockFile>(std::move(file));
}

}  // namespace qarn_sync::folder
