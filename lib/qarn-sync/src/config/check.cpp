// The rules a configuration must meet before it is saved or used, and this
// device's name in the sync group.
#include "config/plain_text.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync {
namespace {

constexpr std::size_t kMaxDeviceIdBytes = 64;
constexpr std::size_t kMaxDomainChars = 200;
constexpr std::size_t kMaxDeviceNameChars = 64;

bool usable_device_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxDeviceIdBytes) return false;
  for (unsigned char c : id)
    if (c < 33 || c > 126) return false;
  return true;
}

bool usable_folder_path(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos && std::filesystem::path(path).is_absolute();
}

}  // namespace

Result<void> SyncConfig::check() const {
  if (method == SyncMethod::folder) {
    if (!usable_folder_path(relay_url))
      return std::unexpected(SyncError::config("The sync folder must be a full path to a folder."));
  } else {
    QARN_CHECK(check_relay_url(relay_url));
  }
  if (!usable_device_id(device_id)) return std::unexpected(SyncError::config("The sync device id is not usable."));
  if (method == SyncMethod::self_hosted && token.empty())
    return std::unexpected(SyncError::config("The sync device token is empty."));
  if (domain && !config_detail::plain_text_within(*domain, kMaxDomainChars))
    return std::unexpected(SyncError::config("The saved sync settings are not usable. Connect this device again."));
  return {};
}

std::string SyncConfig::log_name() const {
  if (method == SyncMethod::self_hosted && !domain) return relay_url;
  return std::string(method_text(method)) + ":" + relay_url + "#" + domain.value_or("");
}

namespace config {

Result<std::string> check_device_name(std::string_view name) {
  const auto trimmed = qarn_core::trim(name);
  if (!config_detail::plain_text_within(trimmed, kMaxDeviceNameChars))
    return std::unexpected(SyncError::config("A device name must be 1 to 64 characters."));
  return std::string(trimmed);
}

}  // namespace config

Result<std::optional<std::string>> SyncConfig::device_name(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) { return outbox::state_get(conn, config::keys::kDeviceName); });
}

Result<std::string> SyncConfig::set_device_name(const qarn_core::Db& db, std::string_view name) {
  auto checked = QARN_TRY(config::check_device_name(name));
  QARN_CHECK(db.with_conn(
      [&](qarn_core::Conn& conn) { return outbox::state_set(conn, config::keys::kDeviceName, checked); }));
  return checked;
}

}  // namespace qarn_sync
