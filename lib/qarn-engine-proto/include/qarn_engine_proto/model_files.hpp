// The files beside the models that let any process follow a model download
// without talking to the engine doing it: "{id}.progress" (published by
// rename through "{id}.progress.tmp") and "{id}.lock", whose advisory lock is
// held for the whole install; and the ".ok" marker inside a model's folder
// that says the install is complete. Both programs use these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace qarn_engine_proto::model_files {

using Progress = std::pair<std::uint64_t, std::uint64_t>;  // (done, total)

std::filesystem::path progress_path(const std::filesystem::path& models_dir, std::string_view id);
std::filesystem::path lock_path(const std::filesystem::path& models_dir, std::string_view id);

// True when `<model_dir>/.ok` holds `sha256`: its content without ASCII white
// space at either end equals the digest, ignoring ASCII letter case. The
// engine skips a download and the app shows a model as installed by this one
// rule, so the two never disagree.
bool is_complete(const std::filesystem::path& model_dir, std::string_view sha256);

// Two unsigned decimal numbers separated by white space, done not above a
// non-zero total; anything else gives none.
std::optional<Progress> parse_progress(std::string_view text);
std::optional<Progress> read_progress(const std::filesystem::path& models_dir, std::string_view id);

// Publishes "done total" through the temporary file and a rename, so a
// reader sees a whole record or no file.
std::error_code write_progress(const std::filesystem::path& models_dir, std::string_view id, std::uint64_t done,
                               std::uint64_t total);
// Removes both progress files; every failure is ignored.
void clear_progress(const std::filesystem::path& models_dir, std::string_view id);

// The progress of a download some process is running, as a fraction from 0
// to 1. A progress file counts only while its lock is held by another
// process (a leftover of a dead engine has a free lock); `known_running`
// skips that test when the caller's own download is under way.
std::optional<double> live_progress(const std::filesystem::path& models_dir, std::string_view id,
                                    bool known_running = false);

// An exclusive advisory lock on a model's lock file, held until destroyed.
class ModelLock {
 public:
  ModelLock(ModelLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ModelLock& operator=(ModelLock&&) = delete;
  ~ModelLock();
  // Opens (creating, mode 0666) and locks, waiting as long as it takes.
  static std::optional<ModelLock> acquire(const std::filesystem::path& lock_file, std::error_code& ec,
                                          bool* open_failed = nullptr);
  // Opens (creating) and tries the lock without waiting; none while another
  // process holds it or on any failure.
  static std::optional<ModelLock> try_acquire(const std::filesystem::path& lock_file);
  // The same, saying why not: `ec` is EWOULDBLOCK while another holder has
  // the lock; `open_failed` tells an open failure from a lock failure.
  static std::optional<ModelLock> try_acquire(const std::filesystem::path& lock_file, std::error_code& ec,
                                              bool* open_failed = nullptr);

 private:
  explicit ModelLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qarn_engine_proto::model_files
