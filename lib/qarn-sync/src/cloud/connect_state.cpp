// The `sync_state` rows of a hosted connect and the steps that end one.
#include "qarn_sync/cloud/connect_state.hpp"

#include <charconv>
#include <chrono>

#include "qarn_core/keys/secrets.hpp"
#include "qarn_sync/cloud/recovery.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::cloud {
namespace {

// The poll interval as the connect wrote it; one leading "+" is allowed.
std::optional<std::uint64_t> read_poll_seconds(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<std::optional<std::string>> state(const qarn_core::Db& db, std::string_view key) {
  return db.with_conn([&](qarn_core::Conn& conn) { return outbox::state_get(conn, key); });
}

Result<void> set_state(const qarn_core::Db& db, std::string_view key, std::string_view value) {
  return db.with_conn([&](qarn_core::Conn& conn) { return outbox::state_set(conn, key, value); });
}

Result<void> clear_state(const qarn_core::Db& db, const std::vector<std::string_view>& keys) {
  return db.with_conn([&](qarn_core::Conn& conn) -> Result<void> {
    for (auto key : keys) QARN_CHECK(outbox::state_delete(conn, key));
    return {};
  });
}

Result<std::optional<std::string>> waiting_device(const qarn_core::Db& db) {
  return state(db, state_keys::kWaitDevice);
}

Result<bool> code_to_show(const qarn_core::Db& db) {
  const auto row = QARN_TRY(state(db, state_keys::kCodeToShow));
  return row.has_value();
}

Result<void> note_code_to_show(const qarn_core::Db& db) { return set_state(db, state_keys::kCodeToShow, "1"); }

Result<void> code_shown(const qarn_core::Db& db) { return clear_state(db, {state_keys::kCodeToShow}); }

Result<void> end_connect(const qarn_core::Db& db) {
  return clear_state(db, {state_keys::kWaitDevice, state_keys::kKeyPollSeconds});
}

Result<void> finish(const std::filesystem::path& data_dir, const qarn_core::Db& db,
                    const std::optional<qarn_core::Secret>& code) {
  if (code) {
    const auto normal = QARN_TRY(normalise_recovery_code(code->text()));
    const auto stamp = QARN_TRY(SyncConfig::stamp(db));
    const auto location = QARN_TRY(config::stored_dir_of(data_dir, stamp));
    if (auto stored = qarn_core::secrets::set(location, config::kRecoveryCodeSecret, normal.text()); !stored)
      return std::unexpected(config::secret_err(stored.error()));
  }
  QARN_CHECK(drop_pending(data_dir, db));
  return end_connect(db);
}

Result<std::optional<Finished>> finish_saved(const std::filesystem::path& data_dir, const qarn_core::Db& db) {
  auto found = QARN_TRY(pending(data_dir));
  if (!found) return std::nullopt;
  // A configuration that cannot be loaded is not one this connect saved.
  auto saved = SyncConfig::load(data_dir, db);
  if (!saved || !*saved || (*saved)->method != SyncMethod::cloud || !((*saved)->key == found->key))
    return std::nullopt;
  const auto creator = QARN_TRY(state(db, state_keys::kKeyCreator));
  QARN_CHECK(finish(data_dir, db, found->code));
  return Finished{.key_creator = creator.has_value()};
}

Result<void> forget(const std::filesystem::path& data_dir, const qarn_core::Db& db) {
  QARN_CHECK(drop_pending(data_dir, db));
  QARN_CHECK(clear_state(db, {state_keys::kWaitDevice, state_keys::kKeyPollSeconds, state_keys::kSessionFingerprint,
                              state_keys::kKeyCreator, state_keys::kCodeToShow}));
  const auto stamp = QARN_TRY(SyncConfig::stamp(db));
  if (const auto location = config::stored_dir_of(data_dir, stamp))
    if (auto removed = qarn_core::secrets::remove(*location, config::kRecoveryCodeSecret); !removed)
      return std::unexpected(config::secret_err(removed.error()));
  QARN_CHECK(qarn_core::KeyStore(data_dir).remove(qarn_core::KeyKind::SyncDevice));
  return {};
}

Result<std::string> Cloud::waiting_as() const {
  auto device = QARN_TRY(waiting_device(*db));
  if (!device) return std::unexpected(SyncError::config(std::string(kNotConnecting)));
  return std::move(*device);
}

Result<Waiting> Cloud::waiting(std::string device_id, bool recovery_offered) const {
  const auto row = QARN_TRY(state(*db, state_keys::kKeyPollSeconds));
  std::optional<std::uint64_t> seconds;
  if (row) seconds = read_poll_seconds(*row);
  return Waiting{.device_id = std::move(device_id),
                 .poll_seconds = seconds.value_or(kDefaultKeyPollSeconds),
                 .recovery_offered = recovery_offered};
}

Connected Cloud::ready(std::string device_id, const qarn_core::Key& key, std::optional<qarn_core::Secret> code,
                       bool show) const {
  SyncConfig config{.method = SyncMethod::cloud,
                    .relay_url = base,
                    .device_id = device_id,
                    .token = Token(),
                    .domain = device_id,
                    .key = key};
  return Connected{.config = std::move(config), .code = std::move(code), .show = show};
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace qarn_sync::cloud
