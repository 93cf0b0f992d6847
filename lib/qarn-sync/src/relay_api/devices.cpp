// The sync group's devices as the relay lists them, and removing one.
#include <nlohmann/json.hpp>

#include "qarn_support/utf8.hpp"
#include "qarn_sync/relay_api.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync {
namespace {

constexpr std::size_t kMaxNameChars = 64;

std::optional<std::vector<DeviceInfo>> devices_of(const nlohmann::json& reply) {
  const auto* devices = relay_json::member(reply, "devices");
  if (devices == nullptr || !devices->is_array()) return std::nullopt;
  std::vector<DeviceInfo> out;
  out.reserve(devices->size());
  for (const auto& d : *devices) {
    auto id = relay_json::text(d, "device_id");
    if (!id) return std::nullopt;
    DeviceInfo info{.device_id = std::move(*id)};
    if (auto name = relay_json::text(d, "name")) info.name = qarn_support::first_chars(*name, kMaxNameChars);
    if (const auto* seen = relay_json::member(d, "last_seen_ms")) info.last_seen_ms = relay_json::whole(*seen);
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace

qarn_core::Awaitable<Result<std::vector<DeviceInfo>>> RelayApi::list_devices() {
  auto asked = call(Method::Get, "/v1/devices", std::nullopt, kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status != 200) co_return std::unexpected(refused(status, value));
  auto devices = devices_of(value);
  if (!devices) co_return std::unexpected(SyncError::refused(status, "the reply had a device of the wrong shape"));
  co_return std::move(*devices);
}

qarn_core::Awaitable<Result<void>> RelayApi::remove_device(std::string id) {
  if (auto fit = check_device_path(id); !fit) co_return std::unexpected(std::move(fit).error());
  auto asked = call(Method::Delete, "/v1/devices/" + id, std::nullopt, kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  // 404: the relay already forgot the device.
  if (status == 200 || status == 204 || status == 404) co_return Result<void>{};
  co_return std::unexpected(refused(status, value));
}

}  // namespace qarn_sync
