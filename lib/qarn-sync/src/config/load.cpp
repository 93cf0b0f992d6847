// Loading the configuration in force, and making a first device's one.
#include <sodium.h>

#include "qarn_core/text/text.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync {
namespace {

// A save switches the rows between two reads at most this many times before
// the caller is told what the last load found.
constexpr int kMaxLoads = 3;

qarn_core::Key random_key() {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  qarn_core::Key key(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

}  // namespace

Result<std::optional<SyncConfig>> SyncConfig::load_stamped(const std::filesystem::path& data_dir,
                                                           const ConfigStamp& stamp) {
  if (!stamp.relay_url) return std::optional<SyncConfig>();
  if (!stamp.device_id) return std::unexpected(SyncError::config("The sync device id is missing."));
  const auto folder = QARN_TRY(config::stored_dir_of(data_dir, stamp));
  auto token = qarn_core::secrets::get(folder, config::kDeviceTokenSecret);
  if (!token) return std::unexpected(config::secret_err(token.error()));
  if (!*token)
    return std::unexpected(SyncError::config("The sync device token is missing. Pair this device again."));
  auto key = QARN_TRY(config::stored_key(folder));
  if (!key) return std::unexpected(SyncError::config("The sync key is missing. Pair this device again."));
  const auto method = QARN_TRY(config::stored_method(stamp.method));
  SyncConfig loaded{.method = method,
                    .relay_url = *stamp.relay_url,
                    .device_id = *stamp.device_id,
                    .token = Token((*token)->text()),
                    .domain = stamp.domain,
                    .key = std::move(*key)};
  QARN_CHECK(loaded.check());
  return std::optional<SyncConfig>(std::move(loaded));
}

Result<std::optional<SyncConfig>> SyncConfig::load(const std::filesystem::path& data_dir, const qarn_core::Db& db) {
  auto stamp = QARN_TRY(SyncConfig::stamp(db));
  for (int made = 1;; ++made) {
    auto loaded = load_stamped(data_dir, stamp);
    if (loaded || made == kMaxLoads) return loaded;
    // A folder that vanished under the load is a save or disconnect that
    // switched the rows meanwhile: load what is in force now.
    auto again = QARN_TRY(SyncConfig::stamp(db));
    if (again == stamp) return loaded;
    stamp = std::move(again);
  }
}

SyncConfig SyncConfig::self_hosted(std::string address, std::string device_id, Token token, qarn_core::Key key) {
  return SyncConfig{.method = SyncMethod::self_hosted,
                    .relay_url = std::move(address),
                    .device_id = std::move(device_id),
                    .token = std::move(token),
                    .domain = std::nullopt,
                    .key = std::move(key)};
}

Result<SyncConfig> SyncConfig::first_device(const std::filesystem::path& data_dir, const qarn_core::Db& db,
                                            std::string_view address, std::string_view device_id, Token token) {
  auto relay = QARN_TRY(check_relay_url(address));
  const std::string id(qarn_core::trim(device_id));
  const auto stamp = QARN_TRY(SyncConfig::stamp(db));
  std::optional<qarn_core::Key> key;
  // A self-hosted key already stored stays, so that a device set up again
  // keeps reading what it wrote before.
  if (auto method = config::stored_method(stamp.method); method && *method == SyncMethod::self_hosted) {
    const auto folder = QARN_TRY(config::stored_dir_of(data_dir, stamp));
    key = QARN_TRY(config::stored_key(folder));
    if (!key && !stamp.config_gen)
      key = QARN_TRY(qarn_core::KeyStore(data_dir).load_or_create(qarn_core::KeyKind::Sync));
  }
  if (!key) key = random_key();
  auto config = self_hosted(std::move(relay), id, std::move(token), std::move(*key));
  QARN_CHECK(config.check());
  return config;
}

}  // namespace qarn_sync
