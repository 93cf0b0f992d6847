// The key hand-over round after a pull that says devices wait for the sync
// key: the key (and the account's recovery code) sealed to each waiting
// device's public key. The service is trusted with which devices wait: it
// lists the account's devices, so every recipient is logged by id for the
// user to see.
#include <nlohmann/json.hpp>

#include "client/blocking_step.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/cloud/cloud_transport.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/cloud/device_keys.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync::cloud {
namespace {

constexpr std::string_view kRoundLogTarget = "qarn_sync::cloud";

void round_stopped(std::string_view reason) {
  qarn_log::warn(kRoundLogTarget, "cloud sync: key hand-over stopped ({})", reason);
}

void device_skipped(std::string_view reason) {
  qarn_log::warn(kRoundLogTarget, "cloud sync: a waiting device was skipped ({})", reason);
}

}  // namespace

qarn_core::Awaitable<void> CloudTransport::hand_over_all(const qarn_core::Secret& token) {
  auto asking = call(inner_, Method::Get, "/v1/keys/pending", std::nullopt, token.text());
  auto asked = co_await std::move(asking);
  if (!asked) co_return round_stopped("network");
  if (asked->first != 200) co_return round_stopped("refused");
  const auto* devices = relay_json::member(asked->second, "devices");
  if (devices == nullptr || !devices->is_array()) co_return round_stopped("reply");

  std::optional<qarn_core::Secret> code;
  if (store_) {
    auto read = [store = *store_] { return recovery_code(store.data_dir, *store.db); };
    auto reading = client::blocking(std::move(read));
    auto kept = co_await std::move(reading);
    if (kept && *kept) code = std::move(**kept);
  }

  std::size_t served = 0;
  for (const auto& entry : *devices) {
    if (served++ == kHandOversPerRound) break;
    auto handing = hand_over(entry, token, code);
    if (!co_await std::move(handing)) co_return round_stopped("network");
  }
}

qarn_core::Awaitable<bool> CloudTransport::hand_over(const nlohmann::json& entry, const qarn_core::Secret& token,
                                                     const std::optional<qarn_core::Secret>& code) {
  const auto device_id = relay_json::text(entry, "device_id");
  const auto public_key = relay_json::text(entry, "public_key");
  if (!device_id || !public_key) {
    device_skipped("reply");
    co_return true;
  }
  if (!is_device_id(*device_id) || *device_id == device_id_) {
    device_skipped("device id");
    co_return true;
  }
  std::optional<qarn_core::Secret> code_copy;
  if (code) code_copy.emplace(code->text());
  const Pending pending{sync_key_, std::move(code_copy)};
  auto sealed = seal_hand_over(*public_key, *device_id, pending);
  if (!sealed) {
    device_skipped("public key");
    co_return true;
  }
  const nlohmann::json body = {{"public_key", *public_key}, {"sealed", *sealed}};
  auto posting = call(inner_, Method::Post, "/v1/keys/" + *device_id, body, token.text());
  auto posted = co_await std::move(posting);
  if (!posted) co_return false;
  const auto [status, reply] = std::move(*posted);
  if (status == 200) {
    qarn_log::info(kRoundLogTarget, "cloud sync: the sync key was handed over to device {}", *device_id);
  } else if (status != 404 && !(status == 409 && reply_code(reply) == "already_has_key")) {
    qarn_log::warn(kRoundLogTarget, "cloud sync: a key hand-over was refused (refused)");
  }
  co_return true;
}

}  // namespace qarn_sync::cloud
