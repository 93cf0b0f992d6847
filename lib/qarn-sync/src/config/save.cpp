// Saving a configuration: a new generation folder is written completely,
// then one transaction points the rows at it, then the folders it replaced
// go. A reader sees the old configuration or the new, never half of one.
#include <system_error>

#include "qarn_core/library/ulid.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync {
namespace {

constexpr std::string_view kConfigLogTarget = "qarn_sync::config";

SyncError saved_meanwhile() {
  return SyncError::config("Other sync settings were saved at the same time, and those are in force. Try again.");
}

// The hosted method's recovery code goes along to a new generation of the
// same account key, so that the user can still be shown it.
std::optional<qarn_core::Secret> recovery_code_to_carry(const SyncConfig& saving,
                                                        const std::optional<SyncConfig>& in_force,
                                                        const std::filesystem::path& data_dir,
                                                        const ConfigStamp& stamp) {
  if (saving.method != SyncMethod::cloud || !in_force || in_force->method != SyncMethod::cloud ||
      !(in_force->key == saving.key))
    return std::nullopt;
  auto folder = config::stored_dir_of(data_dir, stamp);
  if (!folder) return std::nullopt;
  auto code = qarn_core::secrets::get(*folder, config::kRecoveryCodeSecret);
  if (!code || !*code) return std::nullopt;
  return std::move(**code);
}

Result<void> write_generation(const SyncConfig& config, const std::filesystem::path& gen_dir,
                              const std::optional<qarn_core::Secret>& recovery_code) {
  if (auto stored = qarn_core::secrets::set(gen_dir, config::kDeviceTokenSecret, config.token.text()); !stored)
    return std::unexpected(config::secret_err(stored.error()));
  QARN_CHECK(qarn_core::KeyStore(gen_dir).replace(qarn_core::KeyKind::Sync, config.key.bytes()));
  if (recovery_code) {
    if (auto stored = qarn_core::secrets::set(gen_dir, config::kRecoveryCodeSecret, recovery_code->text()); !stored)
      return std::unexpected(config::secret_err(stored.error()));
  }
  return {};
}

void remove_generation(const std::filesystem::path& gen_dir) {
  std::error_code ignored;
  std::filesystem::remove_all(gen_dir, ignored);
}

// Whether the generation folder still holds exactly this token and key; a
// disconnect may have removed it since it was written.
bool generation_intact(const SyncConfig& config, const std::filesystem::path& gen_dir) {
  auto token = qarn_core::secrets::get(gen_dir, config::kDeviceTokenSecret);
  if (!token || !*token || (*token)->text() != config.token.text()) return false;
  auto key = config::stored_key(gen_dir);
  return key && *key && **key == config.key;
}

}  // namespace

Result<bool> SyncConfig::save_once(const qarn_core::Db& db, const ConfigStamp& before) const {
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
    const auto now = QARN_TRY(config::read_state(conn));
    if (!(now == before)) return false;
    QARN_CHECK(outbox::enable_in(conn, device_id));
    return true;
  });
}

Result<bool> SyncConfig::switch_to(const qarn_core::Db& db, const std::filesystem::path& gen_dir,
                                   std::string_view config_gen, const std::optional<std::string>& earlier_tag) const {
  return db.with_tx([&](qarn_core::Conn& conn) { return switch_in(conn, gen_dir, config_gen, earlier_tag); });
}

Result<bool> SyncConfig::switch_in(qarn_core::Conn& conn, const std::filesystem::path& gen_dir,
                                   std::string_view config_gen, const std::optional<std::string>& earlier_tag) const {
  if (!generation_intact(*this, gen_dir)) return false;
  QARN_CHECK(outbox::state_set(conn, config::keys::kConfigGen, config_gen));
  const auto name = log_name();
  const bool changed = QARN_TRY(config::enter_domain(conn, name, config::key_tag(key), earlier_tag));
  QARN_CHECK(config::note_former_device_in(conn, device_id));
  QARN_CHECK(blobs::enter_group_in(conn, name, key.bytes()));
  QARN_CHECK(outbox::state_set(conn, config::keys::kRelayUrl, relay_url));
  QARN_CHECK(outbox::state_set(conn, config::keys::kMethod, method_text(method)));
  if (domain) QARN_CHECK(outbox::state_set(conn, config::keys::kDomain, *domain));
  else QARN_CHECK(outbox::state_delete(conn, config::keys::kDomain));
  const bool was_on = QARN_TRY(outbox::state_get(conn, outbox::keys::kEnabled)).has_value();
  QARN_CHECK(outbox::enable_in(conn, device_id));
  // Every synced row goes again into a log that is new to this device.
  if (was_on && changed) QARN_CHECK(outbox::mark_all_in(conn, true));
  return true;
}

Result<void> SyncConfig::save(const std::filesystem::path& data_dir, const qarn_core::Db& db) const {
  QARN_CHECK(check());
  const auto before = QARN_TRY(SyncConfig::stamp(db));
  std::optional<SyncConfig> in_force;
  if (auto loaded = load_stamped(data_dir, before); loaded && *loaded) in_force = std::move(**loaded);

  if (before.config_gen && in_force && *in_force == *this) {
    if (QARN_TRY(save_once(db, before))) return {};
    return std::unexpected(saved_meanwhile());
  }

  const std::string gen = qarn_core::Ulid::generate().str();
  const auto gen_dir = data_dir / config::kSyncFolder / gen;
  const auto recovery_code = recovery_code_to_carry(*this, in_force, data_dir, before);
  std::optional<std::string> earlier_tag;
  if (in_force) earlier_tag = config::key_tag(in_force->key);

  // The folder is written under the write lock, so that another save's
  // clean-up, which takes it too, never removes a folder half written.
  auto switched = db.with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
    QARN_CHECK(write_generation(*this, gen_dir, recovery_code));
    return switch_in(conn, gen_dir, gen, earlier_tag);
  });
  if (!switched || !*switched) {
    remove_generation(gen_dir);
    if (!switched) return std::unexpected(std::move(switched).error());
    return std::unexpected(SyncError::config("The sync settings could not be saved. Try again."));
  }
  if (auto cleaned = config::remove_replaced(data_dir, db); !cleaned)
    qarn_log::debug(kConfigLogTarget, "sync: earlier settings not removed yet ({})", cleaned.error().message());
  return {};
}

}  // namespace qarn_sync
