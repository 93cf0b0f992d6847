// The durable bookkeeping of a hosted connect: rows of `sync_state` and the
// secrets of a connect in progress, so that a connect survives the app
// quitting while it waits for its key or between saving and finishing.
// Everything here blocks: callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::cloud {

namespace state_keys {
inline constexpr std::string_view kWaitDevice = "cloud_wait_device";
inline constexpr std::string_view kKeyPollSeconds = "cloud_key_poll_s";
inline constexpr std::string_view kSessionFingerprint = "cloud_session_fp";
inline constexpr std::string_view kKeyCreator = "cloud_key_creator";
inline constexpr std::string_view kCodeToShow = "cloud_code_to_show";
}  // namespace state_keys

inline constexpr std::string_view kPendingKeySecret = "sync-cloud-new-key";
inline constexpr std::string_view kPendingCodeSecret = "sync-cloud-new-code";
inline constexpr std::uint64_t kDefaultKeyPollSeconds = 5;

inline constexpr std::string_view kNotConnecting =
    "This device is not connecting to your Orvek account right now. Choose Connect to start.";

// The sync key and recovery code of a connect in progress, or the input of
// a key hand-over. Both are wiped when dropped.
struct Pending {
  qarn_core::Key key;
  std::optional<qarn_core::Secret> code;
};

// A connect that waits for another device to hand its key over.
struct Waiting {
  std::string device_id;
  std::uint64_t poll_seconds = kDefaultKeyPollSeconds;
  bool recovery_offered = false;
};

// A finished connect: the configuration to save, the recovery code to keep
// and whether the user must see that code once (this device made the key).
struct Connected {
  SyncConfig config;
  std::optional<qarn_core::Secret> code;
  bool show = false;
};

// The hosted connect context: the service's address, this device's data
// folder and library, and the transport that carries the account token to
// the service (connect.hpp uses the last two).
struct Cloud {
  std::string base;
  std::filesystem::path data_dir;
  std::shared_ptr<qarn_core::Db> db;
  std::shared_ptr<Transport> transport;
  std::shared_ptr<BearerSource> source;

  // The device id the connect waits as; the "not connecting" sentence when
  // there is none.
  Result<std::string> waiting_as() const;
  Result<Waiting> waiting(std::string device_id, bool recovery_offered) const;
  Connected ready(std::string device_id, const qarn_core::Key& key, std::optional<qarn_core::Secret> code,
                  bool show) const;
};

Result<std::optional<std::string>> state(const qarn_core::Db& db, std::string_view key);
Result<void> set_state(const qarn_core::Db& db, std::string_view key, std::string_view value);
// In the given order, stopping at the first error.
Result<void> clear_state(const qarn_core::Db& db, const std::vector<std::string_view>& keys);

// A named secret as text; store errors become config errors with the
// store's sentence.
Result<std::optional<qarn_core::Secret>> secret(const std::filesystem::path& location, std::string_view name);
// The account's recovery code kept with the saved configuration.
Result<std::optional<qarn_core::Secret>> recovery_code(const std::filesystem::path& data_dir,
                                                       const qarn_core::Db& db);

// The pending key is written last and read first, so a pending key is
// never found beside a code of an earlier connect.
Result<void> keep_pending(const std::filesystem::path& data_dir, const qarn_core::Key& key,
                          const std::optional<qarn_core::Secret>& code);
// None when no usable key is pending (a damaged one reads as none).
Result<std::optional<Pending>> pending(const std::filesystem::path& data_dir);
Result<void> drop_pending(const std::filesystem::path& data_dir, const qarn_core::Db& db);

// Stores the code with the saved configuration and ends the connect.
Result<void> finish(const std::filesystem::path& data_dir, const qarn_core::Db& db,
                    const std::optional<qarn_core::Secret>& code);
// Finishes a connect whose configuration was saved before the app quit.
// None when there is nothing to finish; otherwise whether this device made
// the key (the code must then be shown).
struct Finished {
  bool key_creator = false;
};
Result<std::optional<Finished>> finish_saved(const std::filesystem::path& data_dir, const qarn_core::Db& db);
// Removes every trace of the hosted connect, the device key pair included.
Result<void> forget(const std::filesystem::path& data_dir, const qarn_core::Db& db);
Result<void> end_connect(const qarn_core::Db& db);

Result<std::optional<std::string>> waiting_device(const qarn_core::Db& db);
Result<bool> code_to_show(const qarn_core::Db& db);
Result<void> note_code_to_show(const qarn_core::Db& db);
Result<void> code_shown(const qarn_core::Db& db);

// Unix milliseconds; 0 before 1970.
std::uint64_t now_ms();

}  // namespace qarn_sync::cloud
