// Removing stored configurations: the generations a switch replaced, and
// everything at disconnect.
#include <system_error>

#include "qarn_sync/config.hpp"

namespace qarn_sync {
namespace {

// The token and key of the layout from before generation folders, kept in
// the data folder itself. Missing ones count as removed.
bool remove_older_layout(const std::filesystem::path& data_dir) {
  const bool token_gone = qarn_core::secrets::remove(data_dir, config::kDeviceTokenSecret).has_value();
  const bool key_gone = qarn_core::KeyStore(data_dir).remove(qarn_core::KeyKind::Sync).has_value();
  return token_gone && key_gone;
}

}  // namespace

namespace config {

Result<void> remove_replaced(const std::filesystem::path& data_dir, const qarn_core::Db& db) {
  // The transaction keeps a save from switching while its folder would look
  // replaced here.
  return db.with_tx([&](qarn_core::Conn& conn) -> Result<void> {
    const auto stamp = QARN_TRY(read_state(conn));
    if (!stamp.config_gen) return {};
    const auto sync_dir = data_dir / kSyncFolder;
    std::error_code ec;
    std::filesystem::directory_iterator it(sync_dir, ec);
    if (ec) return std::unexpected(SyncError::core(qarn_core::Error::io(ec, sync_dir.string())));
    // Listed first and removed after, so removing never disturbs the listing.
    std::vector<std::filesystem::path> replaced;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      if (it->path().filename() != *stamp.config_gen) replaced.push_back(it->path());
    for (const auto& path : replaced) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    (void)remove_older_layout(data_dir);
    return {};
  });
}

Result<void> remove_everything_stored(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::remove_all(data_dir / kSyncFolder, ec);
  const bool folder_gone = !ec;
  if (!remove_older_layout(data_dir) || !folder_gone)
    return std::unexpected(SyncError::config(
        "Sync has stopped on this device, but its saved key could not be removed yet. Choose Disconnect again."));
  return {};
}

}  // namespace config

Result<void> SyncConfig::disconnect(const std::filesystem::path& data_dir, const qarn_core::Db& db) {
  QARN_CHECK(config::remove_everything_stored(data_dir));
  QARN_CHECK(db.with_tx([](qarn_core::Conn& conn) -> Result<void> {
    QARN_CHECK(conn.execute("DELETE FROM sync_state WHERE key IN ('relay_url', 'config_gen', 'method', 'domain', "
                            "'cursor_relay', 'cursor_key')"));
    return config::forget_log_position_in(conn);
  }));
  // A save that wrote its folder while the rows went is undone here.
  return config::remove_everything_stored(data_dir);
}

}  // namespace qarn_sync
