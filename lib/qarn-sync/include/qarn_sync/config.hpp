// The saved sync configuration: how this device syncs, where to, under which
// device id, token and sync key. The plain facts are rows of `sync_state`
// (the stamp says which configuration is in force); the token, the sync key
// and the hosted method's recovery code lie in a generation folder
// `<data folder>/sync/<config_gen>` of their own, one per save, so that a
// reader never sees half of a new configuration. The desktop program saves
// and removes it; the agent server (`corvane mcp`) loads it and reads its
// stamp from the same library and data folder.
//
// Everything here blocks: callers run it on the blocking-work pool or a
// service thread. The functions ending in `_in` run on the caller's
// connection inside the caller's transaction.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync {

enum class SyncMethod { cloud, self_hosted, folder };

// "cloud", "self_hosted", "folder": the "method" row and every JSON view.
std::string_view method_text(SyncMethod method);

// A self-hosted relay's device token: copies and the value itself are wiped
// from memory when they go.
class Token {
 public:
  Token() = default;
  explicit Token(std::string_view text) : text_(text) {}
  Token(const Token& other) : text_(other.text_) {}
  Token(Token&& other) noexcept;
  Token& operator=(const Token& other);
  Token& operator=(Token&& other) noexcept;
  ~Token();

  std::string_view text() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const Token& a, const Token& b) { return a.text_ == b.text_; }

 private:
  void wipe();
  std::string text_;
};

// The configuration rows as read at one moment. Two stamps are the same when
// their five texts are; `enabled` is left out of that.
struct ConfigStamp {
  std::optional<std::string> config_gen;
  std::optional<std::string> relay_url;
  std::optional<std::string> device_id;
  std::optional<std::string> method;
  std::optional<std::string> domain;
  bool enabled = false;

  friend bool operator==(const ConfigStamp& a, const ConfigStamp& b) {
    return a.config_gen == b.config_gen && a.relay_url == b.relay_url && a.device_id == b.device_id &&
           a.method == b.method && a.domain == b.domain;
  }
};

struct SyncConfig {
  SyncMethod method = SyncMethod::self_hosted;
  // The relay's base address; the sync folder's absolute path for `folder`.
  std::string relay_url;
  // 1 to 64 printable ASCII bytes without blank.
  std::string device_id;
  // Non-empty for `self_hosted`, empty otherwise.
  Token token;
  // Tells apart logs reached through one address; the hosted connection
  // fills it.
  std::optional<std::string> domain;
  qarn_core::Key key{std::array<std::uint8_t, qarn_core::kKeyBytes>{}};

  friend bool operator==(const SyncConfig&, const SyncConfig&) = default;

  // None when sync is not configured. A load that fails because a save
  // switched the rows meanwhile loads the new configuration (three loads at
  // most).
  static Result<std::optional<SyncConfig>> load(const std::filesystem::path& data_dir, const qarn_core::Db& db);
  static Result<std::optional<SyncConfig>> load_stamped(const std::filesystem::path& data_dir,
                                                        const ConfigStamp& stamp);
  // Read on a plain connection, without a transaction.
  static Result<ConfigStamp> stamp(const qarn_core::Db& db);
  // Writes a new generation folder and switches the rows to it; a save of
  // the configuration already in force only turns sync on again.
  Result<void> save(const std::filesystem::path& data_dir, const qarn_core::Db& db) const;
  // The sentence of the first rule the configuration breaks.
  Result<void> check() const;
  // The first device of a new self-hosted group; a stored self-hosted key is
  // reused.
  static Result<SyncConfig> first_device(const std::filesystem::path& data_dir, const qarn_core::Db& db,
                                         std::string_view address, std::string_view device_id, Token token);
  // A self-hosted configuration without domain (invites, pairing files).
  static SyncConfig self_hosted(std::string address, std::string device_id, Token token, qarn_core::Key key);
  // The method of the saved configuration, read without any secret.
  static Result<std::optional<SyncMethod>> method_in_force(const qarn_core::Db& db);
  static Result<std::optional<std::string>> device_name(const qarn_core::Db& db);
  // Saves the name trimmed and gives it back.
  static Result<std::string> set_device_name(const qarn_core::Db& db, std::string_view name);
  // Removes every generation folder and the configuration rows; this
  // device's id, name, former ids and "enabled" stay.
  static Result<void> disconnect(const std::filesystem::path& data_dir, const qarn_core::Db& db);
  // The name of the log this configuration reaches.
  std::string log_name() const;

  // The save's transactions. `save_once` turns sync on again when the rows
  // still are `before`; `switch_to` puts the generation `config_gen`
  // (written to `gen_dir`) in force when its token and key read back intact,
  // `switch_in` is its step inside the caller's transaction. Each answers
  // whether it wrote.
  Result<bool> save_once(const qarn_core::Db& db, const ConfigStamp& before) const;
  Result<bool> switch_to(const qarn_core::Db& db, const std::filesystem::path& gen_dir, std::string_view config_gen,
                         const std::optional<std::string>& earlier_tag) const;
  Result<bool> switch_in(qarn_core::Conn& conn, const std::filesystem::path& gen_dir, std::string_view config_gen,
                         const std::optional<std::string>& earlier_tag) const;
};

namespace config {

inline constexpr std::string_view kSyncFolder = "sync";
inline constexpr std::string_view kDeviceTokenSecret = "sync-device-token";
inline constexpr std::string_view kRecoveryCodeSecret = "sync-recovery-code";
inline constexpr std::size_t kMaxFormerDevices = 32;

// `sync_state` keys of the configuration.
namespace keys {
inline constexpr std::string_view kConfigGen = "config_gen";
inline constexpr std::string_view kRelayUrl = "relay_url";
inline constexpr std::string_view kMethod = "method";
inline constexpr std::string_view kDomain = "domain";
inline constexpr std::string_view kCursorRelay = "cursor_relay";
inline constexpr std::string_view kCursorKey = "cursor_key";
inline constexpr std::string_view kFormerDevices = "former_devices";
inline constexpr std::string_view kDeviceName = "device_name";
}  // namespace keys

Result<ConfigStamp> read_state(qarn_core::Conn& conn);
// The folder holding that configuration's token and key: its generation
// folder, or the data folder itself for a configuration saved before
// generation folders existed.
Result<std::filesystem::path> stored_dir_of(const std::filesystem::path& data_dir, const ConfigStamp& stamp);
// The sync key kept in `folder`; none when there is no key file. Reading
// never creates a key.
Result<std::optional<qarn_core::Key>> stored_key(const std::filesystem::path& folder);
Result<SyncMethod> stored_method(const std::optional<std::string>& text);
SyncError secret_err(const qarn_core::SecretError& error);
// The name trimmed; 1 to 64 characters without control characters.
Result<std::string> check_device_name(std::string_view name);

std::string key_tag(const qarn_core::Key& key);
// Records the log identity (log name and key tag); when it changed, the
// stored log position is forgotten. Answers whether it changed.
Result<bool> enter_domain(qarn_core::Conn& conn, std::string_view log_name, std::string_view key_tag,
                          const std::optional<std::string>& earlier_tag);
// Keeps the id this database had before, when `device_id` replaces it.
Result<void> note_former_device_in(qarn_core::Conn& conn, std::string_view device_id);
// The pull position, parked ops and notes about unreadable ops.
Result<void> forget_log_position_in(qarn_core::Conn& conn);
// The relay reports that its log was replaced: start over in it. The
// configuration stays.
Result<void> the_log_was_replaced_in(qarn_core::Conn& conn);
// After a switch: every generation folder but the one in force goes, and the
// older layout's token and key in the data folder itself.
Result<void> remove_replaced(const std::filesystem::path& data_dir, const qarn_core::Db& db);
Result<void> remove_everything_stored(const std::filesystem::path& data_dir);

}  // namespace config
}  // namespace qarn_sync
