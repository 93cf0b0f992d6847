// The recordings worker: the background task that moves recordings between
// devices beside the sync loop. Each round tidies up after meetings other
// devices deleted, checks that the relay stores recordings and what this
// device chose to sync, discovers files to upload and meetings to download,
// and runs transfer jobs one at a time within a minute; between rounds it
// waits for a poke, a hold to pass or a back-off.
//
// The app starts it with `start` (or runs `run` under its own token), pokes
// it when new recordings may wait, asks it for a status line, asks it to
// fetch one meeting's recordings now, and hears through the on-downloaded
// callback when a download finished.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/blob_jobs.hpp"
#include "qarn_sync/client/waits.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::client {
class SyncClient;
}

namespace qarn_sync::blob_worker {

inline constexpr std::string_view kRecordingsNotSynced = "Recordings are not synced on this device.";
inline constexpr std::string_view kDownloadsOff = "Downloading recordings is off on this device.";

// Blocking: queues the uploads of at most 20 recordings that have neither a
// stored blob nor any upload row, newest meeting first, a meeting's tracks
// before its mixed file; gives how many it queued.
Result<std::size_t> discover_uploads(const blobs::BlobJobs& jobs);
// Blocking: queues the downloads of at most 20 meetings with a stored blob
// whose file is missing here and that has no open download, newest first;
// gives how many meetings it queued.
Result<std::size_t> discover_downloads(const blobs::BlobJobs& jobs);
// Blocking: removes the folders of at most 200 meetings other devices
// deleted, and their unfinished transfers; gives how many it swept.
Result<std::size_t> sweep_removed(const qarn_core::Db& db, const std::filesystem::path& data_dir);
// Removes one meeting's folder without following any link; the text says
// why it was not removed.
qarn_support::Result<void, std::string> remove_meeting_dir(const std::filesystem::path& data_dir,
                                                           std::string_view meeting_id);

// The job that most recently ended in a retry or a failure.
struct Problem {
  std::string blob_id;
  blobs::Direction direction = blobs::Direction::Up;
  std::string sentence;
};

struct State {
  std::optional<Problem> current;
  std::optional<std::chrono::steady_clock::time_point> last_discovery;
  std::optional<std::chrono::steady_clock::time_point> blobs_off_since;
  std::set<std::string> requested;  // meetings the user asked for
};

struct BlobStatus {
  blobs::BlobCounts counts;
  std::optional<std::string> problem;
};

enum class RoundEnd { Idle, More, OnHold };

class BlobWorker : public std::enable_shared_from_this<BlobWorker> {
 public:
  using OnDownloaded = std::function<void(const std::string& meeting_id)>;

  // `clock` times rounds, waits and back-offs; the steady clock when none.
  static std::shared_ptr<BlobWorker> make(std::shared_ptr<client::SyncClient> client, std::shared_ptr<blobs::BlobJobs> jobs,
                                          boost::asio::any_io_executor executor,
                                          std::shared_ptr<client::SyncClock> clock = nullptr);
  BlobWorker(std::shared_ptr<client::SyncClient> client, std::shared_ptr<blobs::BlobJobs> jobs,
             boost::asio::any_io_executor executor, std::shared_ptr<client::SyncClock> clock);

  // Replaces an earlier callback.
  void with_on_downloaded(OnDownloaded callback);

  // The worker's task: ends once `token` is cancelled and no file or
  // database step of a transfer runs any more.
  qarn_core::Awaitable<void> run(client::CancelToken token);
  // `run` spawned on the worker's executor under a token of its own; `stop`
  // cancels it, and `stopped` ends once that run has ended.
  void start();
  void stop();
  qarn_core::Awaitable<void> stopped();

  // New recordings or changed sync settings may give the worker work.
  void poke();
  // Blocking (database reads): the transfer counts and the current problem.
  Result<BlobStatus> status();
  // Blocking: fetch one meeting's recordings now.
  Result<void> request_download(std::string_view meeting_id);

  State state() const;

 private:
  qarn_core::Awaitable<Result<RoundEnd>> round();
  qarn_core::Awaitable<Result<std::optional<Capabilities>>> usable_capabilities();
  qarn_core::Awaitable<Result<RoundEnd>> run_jobs(Capabilities capabilities, blobs::JobFilter filter);
  qarn_core::Awaitable<void> after_job(const std::string& blob_id, blobs::Direction direction,
                                       const blobs::JobResult& result);
  // Ends after `duration`, at a cancel, and at a poke when `wake_on_poke`.
  qarn_core::Awaitable<void> pause(std::chrono::milliseconds duration, bool wake_on_poke,
                                   const client::CancelToken& token);

  std::shared_ptr<client::SyncClient> client_;
  std::shared_ptr<blobs::BlobJobs> jobs_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<client::SyncClock> clock_;
  client::Notify wake_;
  std::atomic<bool> poked_{false};
  mutable std::mutex state_mutex_;
  State state_;
  std::mutex callback_mutex_;
  std::shared_ptr<OnDownloaded> on_downloaded_;
  client::CancelToken own_token_;
  std::shared_ptr<std::atomic<bool>> own_run_ended_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace qarn_sync::blob_worker
