#include "qarn_sync/config.hpp"

namespace qarn_sync {
namespace {

Result<std::optional<std::string>> row(qarn_core::Conn& conn, std::string_view key) {
  auto value = conn.query_opt("SELECT value FROM sync_state WHERE key = ?1", {key},
                              [](const qarn_core::Row& r) { return r.opt_text(0); });
  if (!value) return std::unexpected(SyncError::core(std::move(value).error()));
  if (!*value) return std::optional<std::string>();
  return std::move(**value);
}

}  // namespace

Result<ConfigStamp> SyncConfig::stamp(const qarn_core::Db& db) {
  return db.with_conn([&](qarn_core::Conn& conn) -> Result<ConfigStamp> {
    ConfigStamp stamp;
    stamp.config_gen = QARN_TRY(row(conn, "config_gen"));
    stamp.relay_url = QARN_TRY(row(conn, "relay_url"));
    stamp.device_id = QARN_TRY(row(conn, "device_id"));
    stamp.method = QARN_TRY(row(conn, "method"));
    stamp.domain = QARN_TRY(row(conn, "domain"));
    stamp.enabled = QARN_TRY(row(conn, "enabled"));
    return stamp;
  });
}

Result<std::optional<SyncConfig>> SyncConfig::load(const std::filesystem::path&, const qarn_core::Db& db) {
  auto saved = QARN_TRY(stamp(db));
  if (saved == ConfigStamp{}) return std::optional<SyncConfig>();
  if (!saved.method) return std::unexpected(SyncError::config("The saved sync configuration names no way of syncing."));
  return SyncConfig{.method = std::move(*saved.method),
                    .relay_url = std::move(saved.relay_url),
                    .device_id = std::move(saved.device_id),
                    .domain = std::move(saved.domain)};
}

}  // namespace qarn_sync
