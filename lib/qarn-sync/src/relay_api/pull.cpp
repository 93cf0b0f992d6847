// One page of the relay's log after a position, possibly held open by the
// relay until something newer arrives (a long poll).
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "qarn_sync/relay_api.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync {
namespace {

constexpr std::size_t kMaxDeviceBytes = 64;

std::optional<std::string> seq_of(const nlohmann::json& entry, std::size_t max_seq_bytes) {
  const auto* seq = relay_json::member(entry, "seq");
  if (seq == nullptr) return std::nullopt;
  if (auto n = relay_json::whole(*seq)) return std::to_string(*n);
  if (seq->is_string()) {
    const auto& text = seq->get_ref<const std::string&>();
    if (!text.empty() && text.size() <= max_seq_bytes) return text;
  }
  return std::nullopt;
}

// The whole page or nothing: a relay that sends one wrong entry is not
// trusted with the rest of the page either.
std::optional<Pulled> page_of(const nlohmann::json& reply, std::size_t max_seq_bytes) {
  const auto* ops = relay_json::member(reply, "ops");
  if (ops == nullptr || !ops->is_array()) return std::nullopt;
  Pulled page;
  if (const auto* head = relay_json::member(reply, "head")) page.head = relay_json::whole(*head);
  page.ops.reserve(ops->size());
  for (const auto& entry : *ops) {
    auto seq = seq_of(entry, max_seq_bytes);
    auto op_id = relay_json::text(entry, "op_id");
    auto blob = relay_json::text(entry, "blob");
    if (!seq || !op_id || !blob) return std::nullopt;
    auto device = relay_json::text(entry, "device");
    if (device && (device->empty() || device->size() > kMaxDeviceBytes)) device.reset();
    page.ops.push_back({std::move(*seq), std::move(*op_id), std::move(*blob), std::move(device)});
  }
  return page;
}

}  // namespace

qarn_core::Awaitable<Result<Pulled>> RelayApi::pull(std::string after, std::uint32_t limit, std::uint64_t wait_s) {
  std::string path = fmt::format("/v1/ops?after={}&limit={}&wait={}", form_encode(after), limit, wait_s);
  // The client allows a minute beyond the wait, so a long poll is never cut
  // short on this side.
  const auto timeout = std::chrono::seconds(wait_s) + kRelayTimeout;
  auto asked = call(Method::Get, std::move(path), std::nullopt, timeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status != 200) co_return std::unexpected(refused(status, value));
  // Only a sync folder's transport has a folder on this computer.
  const bool folder = transport_->local_dir().has_value();
  auto page = page_of(value, folder ? kMaxFolderPositionBytes : kMaxRelayPositionBytes);
  if (!page) co_return std::unexpected(SyncError::refused(status, "the reply had an op of the wrong shape"));
  co_return std::move(*page);
}

}  // namespace qarn_sync
