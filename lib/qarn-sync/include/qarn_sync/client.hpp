// The sync client of one relay for one saved configuration. `run` keeps this
// device in step with its sync group while sync is on: each cycle pushes the
// unsent local changes, pulls what the other devices wrote, and waits (on
// the relay, or in a rest between polls). Every database step runs on the
// blocking-work pool, one at a time, each in its own BEGIN IMMEDIATE
// transaction whose first act is `MadeFor::holds`, so a client whose
// configuration was replaced meanwhile writes nothing.
//
// The sync control makes one client per start of sync and shares it with
// the loop, the recordings worker and the front-end commands; the agent
// server makes a second one beside it with `alongside`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_support/async_lock.hpp"
#include "qarn_sync/client/waits.hpp"
#include "qarn_sync/entity_kind.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/relay_api.hpp"
#include "qarn_sync/settings_sync.hpp"
#include "qarn_sync/transport.hpp"
#include "qarn_sync/unreadable.hpp"

namespace qarn_sync::apply {
class Prepared;
}

namespace qarn_sync::client {

inline constexpr std::string_view kLogTarget = "qarn_sync::client";

inline constexpr std::string_view kReplaced = "The sync settings changed since this connection to the sync server was made.";
inline constexpr std::string_view kBadDeviceId = "The sync device id is not usable.";
inline constexpr std::string_view kBeingChanged = "Sync on this device is being set up or changed.";
inline constexpr std::string_view kStepDied = "a sync step stopped unexpectedly";
inline constexpr std::string_view kDamagedEnding = " changes from the sync server could not be read. They may be damaged.";

inline constexpr std::uint32_t kPageSize = 500;
inline constexpr std::chrono::seconds kFirstBackoff{5};
inline constexpr std::chrono::seconds kBackoffCeiling{300};
inline constexpr std::chrono::seconds kLongPollWait{25};
inline constexpr std::chrono::seconds kRestSlice{5};
inline constexpr std::chrono::seconds kNamesFresh{600};

// The replaced-configuration error.
SyncError replaced();
// Whether a status text is one of the sentences about changes that could not
// be read (the unreadable-devices one or the damaged-changes one).
bool is_unreadable_sentence(std::string_view text);
// "{count} changes from the sync server could not be read. They may be damaged."
std::string damaged_sentence(std::uint64_t count);

// The configuration a client was made for.
struct MadeFor {
  std::optional<ConfigStamp> stamp;
  // Whether the saved configuration is still that one; run first inside
  // every transaction of the client.
  Result<bool> holds(qarn_core::Conn& conn) const;
};

struct Health {
  std::optional<std::string> last_error;
  std::optional<std::string> damaged;
  unreadable::DeviceNames names;
  std::optional<std::chrono::steady_clock::time_point> names_at;
};

struct Status {
  std::optional<std::int64_t> last_sync_at;
  std::uint64_t pending = 0;
  std::optional<std::string> error;
};

// The result of one pull page.
struct Received {
  unreadable::Opened opened;
  std::uint64_t applied = 0;
  std::uint64_t damaged_count = 0;
};

// Storing one piece of an op sent in pieces.
struct Collected {
  enum class Kind { Stale, Partial, Joined };
  Kind kind = Kind::Partial;
  // The pieces joined in index order (Joined only); wiped when dropped.
  std::optional<qarn_core::Secret> joined;
};

// The long poll of a pull: how long the relay may hold it, and the notifier
// whose poke ends it early.
struct LongPoll {
  std::chrono::seconds wait;
  std::shared_ptr<Notify> notify;
};

struct Pull {
  bool complete = false;  // read to the end of the log and settled
  std::uint64_t applied = 0;
};

struct Push {
  bool drained = false;  // false: stopped by the token
  std::uint64_t sent = 0;
};

// Callbacks of `apply_json_then`, run on the connection of the transaction
// that deals with the op.
using PositionFn = std::function<Result<std::string>(qarn_core::Conn&)>;
using AfterFn = std::function<Result<void>(qarn_core::Conn&)>;

struct Keys {
  const qarn_core::Key& sync;
  const qarn_core::Key* voice = nullptr;  // this device's voice key, when held
};

// One page of the relay's log, entry by entry: opened, joined when sent in
// pieces, applied, and the stored position moved past it. Blocking.
Result<Received> receive_all(const qarn_core::Db& db, const Keys& keys, const MadeFor& made_for,
                             std::string_view after, const std::vector<PulledOp>& page);
// One op's text to the apply step, with the selection and unknown-kind
// skips; gives 1 when it was applied. `prepared` is made on `db` and kept
// for the page. Blocking.
Result<std::uint64_t> apply_json_then(const qarn_core::Db& db, apply::Prepared& prepared, const Keys& keys,
                                      std::string_view json, std::string_view expected_id, const MadeFor& made_for,
                                      const PositionFn& position, const AfterFn& after);

class SyncClient : public std::enable_shared_from_this<SyncClient> {
 public:
  using Executor = boost::asio::any_io_executor;

  // Turns sync on under the configuration's device id and binds the client
  // to the saved configuration.
  static Result<std::shared_ptr<SyncClient>> create(SyncConfig config, std::shared_ptr<qarn_core::Db> db,
                                                    std::shared_ptr<Transport> transport, Executor executor,
                                                    std::shared_ptr<SyncClock> clock = nullptr);
  // A second client beside the app's (the agent server's job lease): only
  // reads the saved stamp.
  static Result<std::shared_ptr<SyncClient>> alongside(SyncConfig config, std::shared_ptr<qarn_core::Db> db,
                                                       std::shared_ptr<Transport> transport, Executor executor,
                                                       std::shared_ptr<SyncClock> clock = nullptr);
  SyncClient(SyncConfig config, MadeFor made_for, std::shared_ptr<qarn_core::Db> db,
             std::shared_ptr<Transport> transport, Executor executor, std::shared_ptr<SyncClock> clock);
  ~SyncClient();

  // Builders, called before the client is shared.
  std::shared_ptr<SyncClient> with_settings(std::shared_ptr<settings_sync::SettingsSink> sink);
  std::shared_ptr<SyncClient> with_voice_key(const qarn_core::Key& key);
  bool holds_voice_key() const { return voice_key_.has_value(); }

  const SyncConfig& config() const { return config_; }
  const std::shared_ptr<qarn_core::Db>& db() const { return db_; }
  MadeFor made_for() const { return made_for_; }
  qarn_core::Awaitable<Result<void>> in_force();

  // The health record, locked while the guard lives.
  std::pair<std::unique_lock<std::mutex>, Health*> health();
  void failed(const SyncError& error);
  void succeeded();
  // Blocking: reads the database.
  Status status();

  void poke();
  const std::shared_ptr<Notify>& notifier() const { return notify_; }
  qarn_support::AsyncLock& cycle_lock() { return *cycle_lock_; }

  qarn_core::Awaitable<Result<Capabilities>> capabilities();
  std::optional<Capabilities> known_capabilities() const;
  void forget_capabilities();
  qarn_core::Awaitable<Result<std::vector<DeviceInfo>>> devices();
  qarn_core::Awaitable<Result<bool>> rename_device(std::string id, std::string name);
  // The relay protocol over this client's transport and device token (the
  // hand-off job lease asks the relay through it).
  RelayApi relay() const { return api(); }

  // The loop; returns only when the token is cancelled.
  static qarn_core::Awaitable<void> run(std::shared_ptr<SyncClient> self, CancelToken token);
  qarn_core::Awaitable<Result<void>> cycle(CancelToken token);
  qarn_core::Awaitable<void> rest(std::chrono::milliseconds duration, CancelToken token);
  // The caller holds the cycle lock for the whole push or pull.
  qarn_core::Awaitable<Result<Push>> push_inner(CancelToken token);
  qarn_core::Awaitable<Result<Pull>> pull_inner(std::optional<LongPoll> long_poll, CancelToken token);

 private:
  struct Batch;
  qarn_core::Awaitable<Result<Push>> flush(Batch& batch, CancelToken token);
  qarn_core::Awaitable<Result<void>> resolve_other_keys(const unreadable::Opened& opened, CancelToken token);
  qarn_core::Awaitable<Result<std::pair<std::uint64_t, std::uint64_t>>> push_limits(CancelToken token);
  // Before this client's first pull: stamps the marks left from while the
  // program was closed, unless the pull must come first.
  qarn_core::Awaitable<void> stamp_before_first_pull();
  std::vector<EntityKind> left_out_kinds() const;
  RelayApi api() const { return RelayApi(transport_, config_.token.text()); }
  Keys keys() const { return Keys{config_.key, voice_key_ ? &*voice_key_ : nullptr}; }
  // Once per op this client can never send; true the first time.
  bool first_time_unsendable(const std::string& op_id);

  SyncConfig config_;
  MadeFor made_for_;
  std::shared_ptr<qarn_core::Db> db_;
  std::shared_ptr<Transport> transport_;
  Executor executor_;
  std::shared_ptr<SyncClock> clock_;
  std::mutex health_mutex_;
  Health health_;
  std::shared_ptr<Notify> notify_;
  std::unique_ptr<qarn_support::AsyncLock> cycle_lock_;
  mutable std::mutex capabilities_mutex_;
  std::optional<Capabilities> capabilities_;
  std::shared_ptr<settings_sync::SettingsSink> settings_;
  std::optional<qarn_core::Key> voice_key_;
  std::mutex unsendable_mutex_;
  std::set<std::string> unsendable_;
  // Pending changes the last drained push left behind (rows it cannot
  // send); a rest ends only for changes beyond them.
  std::atomic<std::uint64_t> left_behind_{0};
  std::atomic<bool> stamped_before_pull_{false};
};

}  // namespace qarn_sync::client
