// The key/value state of sync and this device's sync id.
#include "cached_statements.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::outbox {

Result<std::optional<std::string>> state_get(qarn_core::Conn& conn, std::string_view key) {
  return cached::query_opt_text(conn, "SELECT value FROM sync_state WHERE key = ?1", {key});
}

Result<void> state_set(qarn_core::Conn& conn, std::string_view key, std::string_view value) {
  QARN_CHECK(cached::execute(
      conn,
      "INSERT INTO sync_state (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {key, value}));
  return {};
}

Result<void> state_delete(qarn_core::Conn& conn, std::string_view key) {
  QARN_CHECK(cached::execute(conn, "DELETE FROM sync_state WHERE key = ?1", {key}));
  return {};
}

Result<std::string> device_in(qarn_core::Conn& conn) {
  auto id = QARN_TRY(state_get(conn, keys::kDeviceId));
  // The id is every clock's device, so one the clock would refuse is no id.
  if (!id || !valid_device(*id)) return std::unexpected(SyncError::config(std::string(kNotSetUp)));
  return std::move(*id);
}

}  // namespace qarn_sync::outbox
