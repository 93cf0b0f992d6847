// Reading which configuration is in force, and where its secrets lie.
#include <system_error>

#include "cached_statements.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/config.hpp"

namespace qarn_sync {
namespace config {

Result<ConfigStamp> read_state(qarn_core::Conn& conn) {
  ConfigStamp stamp;
  QARN_CHECK(cached::each(
      conn,
      "SELECT key, value FROM sync_state WHERE key IN ('config_gen', 'relay_url', 'device_id', 'enabled', 'method', "
      "'domain')",
      {}, [&](const qarn_core::Row& row) {
        const std::string key = row.text(0);
        auto value = row.opt_text(1);
        if (key == "enabled") stamp.enabled = value.has_value();
        else if (key == keys::kConfigGen) stamp.config_gen = std::move(value);
        else if (key == keys::kRelayUrl) stamp.relay_url = std::move(value);
        else if (key == "device_id") stamp.device_id = std::move(value);
        else if (key == keys::kMethod) stamp.method = std::move(value);
        else if (key == keys::kDomain) stamp.domain = std::move(value);
      }));
  return stamp;
}

Result<std::filesystem::path> stored_dir_of(const std::filesystem::path& data_dir, const ConfigStamp& stamp) {
  if (!stamp.config_gen) return data_dir;
  // Only the canonical text names a folder, so a damaged row can never point
  // outside the sync folder or at another generation.
  const auto gen = qarn_core::Ulid::parse(*stamp.config_gen);
  if (!gen || gen->str() != *stamp.config_gen)
    return std::unexpected(SyncError::config("The saved sync settings are damaged. Pair this device again."));
  return data_dir / kSyncFolder / *stamp.config_gen;
}

Result<std::optional<qarn_core::Key>> stored_key(const std::filesystem::path& folder) {
  const qarn_core::KeyStore store(folder);
  std::error_code ec;
  // A key file that cannot even be looked at counts as missing, so a folder
  // a disconnect is removing reads as "not paired" rather than as damage.
  if (!std::filesystem::exists(store.key_path(qarn_core::KeyKind::Sync), ec) || ec)
    return std::optional<qarn_core::Key>();
  return QARN_TRY(store.load(qarn_core::KeyKind::Sync));
}

}  // namespace config

Result<ConfigStamp> SyncConfig::stamp(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) { return config::read_state(conn); });
}

Result<std::optional<SyncMethod>> SyncConfig::method_in_force(const qarn_core::Db& db) {
  const auto stamp = QARN_TRY(SyncConfig::stamp(db));
  if (!stamp.relay_url) return std::optional<SyncMethod>();
  return QARN_TRY(config::stored_method(stamp.method));
}

}  // namespace qarn_sync
