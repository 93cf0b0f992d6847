// The desktop program's one owner of sync. Made at back-end start over a
// library connection of sync's own and kept as managed state, it decides
// from the saved configuration whether sync runs, starts the sync loop (and
// with it the recordings worker) on the program's run time, stops it for a
// change of method or at quit, switches the hand-off job lease to follow
// what runs, keeps the sentence of the last failed start (the problem),
// caches the server's device list and holds the hosted account's key wait.
// Every sync command works through it.
//
// Locks, always taken in this order: the change lock (serialises whatever
// starts, stops or replaces what runs), the state lock (`inner`), the switch
// lease's own. Everything that starts or stops blocks the calling thread:
// call it from blocking code, never from inside a task of the run time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvane/commands/sync.hpp"
#include "corvane/commands/sync_switch_lease.hpp"
#include "corvane/shell/loop_end.hpp"
#include "corvane/sync/sync_view.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_support/async_lock.hpp"
#include "qarn_support/result.hpp"
#include "qarn_sync/client/waits.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/relay_api.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::client {
class SyncClient;
}  // namespace qarn_sync::client
namespace qarn_sync::settings_sync {
class SettingsSink;
}  // namespace qarn_sync::settings_sync
namespace qarn_sync::blobs {
class BlobJobs;
}  // namespace qarn_sync::blobs
namespace qarn_sync::blob_worker {
class BlobWorker;
}  // namespace qarn_sync::blob_worker

namespace corvane::commands::sync {

inline constexpr std::string_view kSyncTarget = "corvane::commands::sync";
inline constexpr std::string_view kCouldNotRestart = "Sync could not restart. Quit and reopen the app.";
inline constexpr std::string_view kAlreadySyncs =
    "This device already syncs. Disconnect it first to sync another way.";
// How long a change of method waits for the previous loop; quit's own limit.
inline constexpr std::chrono::seconds kChangeStopLimit{1};
inline constexpr std::chrono::seconds kQuitStopLimit{2};
// A device list is fresh for less than a minute; reading it waits 5 s at most.
inline constexpr std::chrono::seconds kDevicesFresh{60};
inline constexpr std::chrono::seconds kDevicesWait{5};
inline constexpr std::uint64_t kLaunchPollSeconds = 5;
// The overview's account probe is reused for a minute and waited for 5 s
// at most.
inline constexpr std::chrono::seconds kProbeFresh{60};
inline constexpr std::chrono::seconds kProbeWait{5};

// Success, or the user's sentence.
using Said = qarn_support::Result<void, std::string>;
template <class T>
using SaidOr = qarn_support::Result<T, std::string>;

// The end of a task spawned on the run time, awaited with a limit.
using LoopTask = std::shared_ptr<LoopEnd>;
// True when the task ended within `limit`; a limit of zero still notices a
// task that has already ended.
bool await_ended(const LoopTask& task, std::chrono::milliseconds limit);
// Ends once `limit` has passed: raced against a request to the server, it
// bounds how long the caller waits for the answer.
qarn_core::Awaitable<void> time_limit(std::chrono::milliseconds limit);

using TransportOpener =
    std::function<qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>>(const qarn_sync::SyncConfig&)>;
// What the loop task runs with the client and the stop token: the sync
// client's loop, unless a test puts something else in.
using LoopRunner = std::function<qarn_core::Awaitable<void>(std::shared_ptr<qarn_sync::client::SyncClient>,
                                                            qarn_sync::client::CancelToken)>;

// The transport makers the handle keeps for the hosted account (26.104) and
// the overview's probe: a bearer source, a transport to the hosted service
// through it, and a transport to a self-hosted server.
struct Reach {
  std::shared_ptr<qarn_sync::BearerSource> bearer;
  std::function<qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>>(std::shared_ptr<qarn_sync::BearerSource>)>
      hosted;
  std::function<qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>>(const std::string& address)> server;
  // The hosted service's base address.
  std::string hosted_base;

  // The app's: the hosted service over `bearer`, self-hosted servers over
  // HTTPS.
  static Reach https(std::shared_ptr<qarn_sync::BearerSource> bearer);
};

// The account's bearer source over the data folder and the library.
std::shared_ptr<qarn_sync::BearerSource> account_bearer(const std::filesystem::path& data_dir,
                                                        const std::shared_ptr<qarn_core::Db>& db);

// Gate, options and download callback of the recordings worker
// (sync_blob_wiring.hpp).
struct BlobWiring;

// One check of the hosted service for the handed-over key: still waiting
// (with the service's hint of seconds until the next check), or ready.
struct KeyStillWaiting {
  std::uint64_t next_check_s = 0;
};
using KeyPolled = std::variant<KeyStillWaiting, qarn_sync::cloud::Connected>;
using KeyPoller = std::function<qarn_core::Awaitable<qarn_sync::Result<KeyPolled>>(qarn_sync::cloud::Cloud)>;
// The hosted service's key check.
KeyPoller hosted_key_poll();
// How long the key wait rests before its next poll: `interval_s` (at least
// 1 s; 120 s once the wait has lasted 15 minutes) after a success, doubling
// per failed attempt up to the larger of that base and 120 s.
std::chrono::seconds key_poll_delay(std::uint64_t interval_s, std::uint32_t attempts,
                                    std::chrono::steady_clock::duration waited);

// What runs, from a successful start until the next stop.
struct Running {
  qarn_sync::SyncConfig config;
  std::shared_ptr<qarn_core::JobLease> lease;
  std::shared_ptr<qarn_sync::Transport> transport;
  std::shared_ptr<qarn_sync::client::SyncClient> client;
  // The recording transfer jobs of this run, with the gate and the options
  // of the wiring in force at its start.
  std::shared_ptr<qarn_sync::blobs::BlobJobs> jobs;
  std::shared_ptr<qarn_sync::blob_worker::BlobWorker> worker;
  // One token stops the loop, the recordings worker and its transfers.
  qarn_sync::client::CancelToken stop;
  // Taken out when a stop begins.
  LoopTask task;
};

// The hosted account's wait for its sync key.
struct CloudWait {
  std::optional<std::string> note;
  qarn_sync::client::CancelToken stop;
  std::uint64_t tag = 0;
  // The note is a lasting refusal: no task polls.
  bool lasting = false;
};

struct DeviceCache {
  std::chrono::steady_clock::time_point read_at;
  std::string key;
  std::vector<qarn_sync::DeviceInfo> devices;
};

// The overview's account probe as it was last taken.
struct ProbeCache {
  std::chrono::steady_clock::time_point taken_at;
  std::uint32_t devices = 0;
  std::optional<std::string> problem;
};

struct Inner {
  std::optional<Running> running;
  // The sentence of the last failed start or restart.
  std::optional<std::string> problem;
  // Loop tasks asked to stop that did not end in time; every stop awaits
  // them again.
  std::vector<LoopTask> stopping;
  std::optional<DeviceCache> device_cache;
  std::optional<CloudWait> key_wait;
  std::optional<ProbeCache> probe_cache;
  // Raised by each key wait; a wait acts only while it carries its tag.
  std::uint64_t wait_counter = 0;
  // Raised when another method than the hosted account is saved and at
  // disconnect; a hosted connect that captured an older value gives up.
  std::uint64_t change_counter = 0;
};

class SyncHandle final : public SyncWakeups, public std::enable_shared_from_this<SyncHandle> {
 public:
  // What tests put in place of the real connections and clock; empty
  // members keep the real ones.
  struct Seams {
    TransportOpener open;
    LoopRunner loop;
    std::optional<Reach> reach;
    std::shared_ptr<qarn_sync::client::SyncClock> clock;
    KeyPoller poll_key;
  };

  // Nothing starts; the switch lease stays as its maker left it.
  static std::shared_ptr<SyncHandle> make(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
                                          std::shared_ptr<SwitchLease> lease, Seams seams = {});
  ~SyncHandle() override;
  SyncHandle(const SyncHandle&) = delete;
  SyncHandle& operator=(const SyncHandle&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::shared_ptr<qarn_core::Db>& db() const { return db_; }
  const std::shared_ptr<SwitchLease>& switch_lease() const { return lease_; }
  const Reach& reach() const { return reach_; }
  // Serialises the hosted-account connects, key polls and recovery.
  qarn_support::AsyncLock& connect_lock() { return *connect_lock_; }
  // The clock that times the handle's waits and the overview's limits.
  const std::shared_ptr<qarn_sync::client::SyncClock>& clock() const { return clock_; }

  void set_settings_sink(std::shared_ptr<qarn_sync::settings_sync::SettingsSink> sink);
  void set_blob_wiring(BlobWiring wiring);
  // A copy sharing the gate, the options source and the callback.
  BlobWiring blob_wiring() const;

  // The change lock, held while the guard lives.
  std::unique_lock<std::timed_mutex> change_lock();
  // The state lock, held while the guard lives.
  std::pair<std::unique_lock<std::mutex>, Inner*> inner();

  // At back-end start: runs the saved configuration, or lets hand-offs run
  // locally (resuming a hosted key wait) when there is none.
  void start_saved();
  // Saves `config` and runs it; a failed save runs the previous
  // configuration again and answers the save's sentence.
  Said save_and_start(qarn_sync::SyncConfig config);
  Said save_and_start_locked(qarn_sync::SyncConfig config);
  Said start_locked(const qarn_sync::SyncConfig& config);
  // At quit: ends the key wait and stops what runs within `limit`, also
  // when a set-up holds the change lock all that time.
  void stop(std::chrono::milliseconds limit);
  Said stop_for_change();
  // True when every loop task asked to stop ended in time.
  bool stop_running_loop(std::chrono::milliseconds limit);
  // Drops what runs, refuses hand-offs and keeps `sentence` as the problem.
  void clear_running(std::string sentence);

  std::optional<std::pair<qarn_sync::SyncConfig, std::shared_ptr<qarn_sync::Transport>>> running_parts();
  std::shared_ptr<qarn_sync::client::SyncClient> running_client();
  std::shared_ptr<qarn_sync::blob_worker::BlobWorker> running_worker();
  // The status of sync on this device. The running client is taken under
  // the state lock and read from the database after letting it go.
  SyncView status();

  // The group's devices as the server lists them; a cached list of any age,
  // or none, when the server is slow or fails. Never fails.
  qarn_core::Awaitable<std::vector<qarn_sync::DeviceInfo>> devices(
      std::shared_ptr<qarn_sync::client::SyncClient> client);
  std::optional<std::vector<qarn_sync::DeviceInfo>> cached_devices(std::string_view key, bool fresh_only);
  void forget_devices();
  // How many devices the hosted service lists for the account: the last
  // probe when it finished less than a minute ago, else a new one limited to
  // 5 s (the last result, however old, when that passes). None when not
  // asked to probe, or without a result.
  qarn_core::Awaitable<std::optional<ProbeCache>> cloud_probe(bool probe);

  void fetch_on_open(std::string_view meeting_id) override;
  void poke_running() override;
  void poke_blobs() override;

  // The hosted account's connect completion and key wait.
  SaidOr<qarn_sync::cloud::Cloud> hosted();
  void start_wait(std::uint64_t interval_s, std::optional<std::string> note, bool lasting);
  void note_wait(std::uint64_t tag, std::optional<std::string> note, bool lasting);
  void end_wait();
  qarn_core::Awaitable<void> resume_wait(std::optional<std::string> note, std::uint64_t change_counter,
                                         std::uint64_t interval_s, bool lasting);
  // True: connected; false: nothing done (overtaken); else a sentence.
  SaidOr<bool> finish_hosted(bool from_wait, std::uint64_t tag, std::uint64_t change_counter,
                             qarn_sync::SyncConfig config, std::optional<qarn_core::Secret> code, bool show);
  void complete_saved();
  void drop_stale_connect();

 private:
  SyncHandle(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir, std::shared_ptr<SwitchLease> lease,
             Seams seams);
  void start_saved_locked();
  qarn_core::Awaitable<void> wait_for_key(qarn_sync::client::CancelToken stop, std::uint64_t tag,
                                          std::uint64_t change_counter, std::uint64_t interval_s);

  const std::filesystem::path data_dir_;
  const std::shared_ptr<qarn_core::Db> db_;
  const std::shared_ptr<SwitchLease> lease_;
  TransportOpener open_;
  Reach reach_;
  LoopRunner loop_;
  std::shared_ptr<qarn_sync::client::SyncClock> clock_;
  KeyPoller poll_key_;
  std::mutex state_mutex_;
  Inner inner_;
  std::timed_mutex change_mutex_;
  std::unique_ptr<qarn_support::AsyncLock> connect_lock_;
  mutable std::mutex sink_mutex_;
  std::shared_ptr<qarn_sync::settings_sync::SettingsSink> sink_;
  mutable std::mutex wiring_mutex_;
  std::shared_ptr<const BlobWiring> wiring_;
};

// The configuration key of a device list: method, address, domain and
// device id, one per line.
std::string devices_key(const qarn_sync::SyncConfig& config);

}  // namespace corvane::commands::sync
