// Making an invite on the inviting device: capabilities, the new device and
// invite at the relay, the sealed payload left there, the set-up string.
#include <sodium.h>

#include <array>
#include <nlohmann/json.hpp>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/hlc.hpp"
#include "qarn_sync/invite.hpp"
#include "qarn_sync/setup_string.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync::invite {
namespace {

// What the relay answered to the invite request.
struct Registered {
  std::string invite_id;
  std::string device_id;
  qarn_core::Secret token{std::string_view{}};
  std::int64_t expires_ms = 0;
};

void wipe_text(nlohmann::json& reply, const char* key) {
  if (auto* value = const_cast<nlohmann::json*>(relay_json::member(reply, key)); value && value->is_string()) {
    auto& text = value->get_ref<std::string&>();
    sodium_memzero(text.data(), text.size());
  }
}

std::optional<Registered> registered_of(nlohmann::json& reply) {
  auto invite_id = relay_json::text(reply, "invite_id");
  auto device_id = relay_json::text(reply, "device_id");
  auto token = relay_json::text(reply, "token");
  const auto* expires = relay_json::member(reply, "expires_ms");
  const auto expires_ms = expires == nullptr ? std::nullopt : relay_json::whole(*expires);
  wipe_text(reply, "token");
  std::optional<Registered> out;
  if (invite_id && device_id && token && expires_ms)
    out = Registered{std::move(*invite_id), std::move(*device_id), qarn_core::Secret(*token), *expires_ms};
  if (token) sodium_memzero(token->data(), token->size());
  return out;
}

qarn_core::Key new_invite_key() {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  qarn_core::Key key(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

qarn_core::Awaitable<Result<bool>> offers_invites(RelayApi& api) {
  auto asked = api.call(Method::Get, "/v1/capabilities", std::nullopt, kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status == 404) co_return Capabilities::self_hosted_default().invites;
  if (status != 200) co_return std::unexpected(api.refused(status, value));
  co_return Capabilities::read(value).invites;
}

qarn_core::Awaitable<Result<Registered>> register_invite(RelayApi& api, const std::string& name) {
  nlohmann::json body = {{"device_name", name}, {"ttl_s", kLifetimeSeconds}};
  auto asked = api.call(Method::Post, "/v1/invites", std::move(body), kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status == 404 || status == 405) co_return std::unexpected(config(kNoInvites));
  if (status == 429) co_return std::unexpected(config(kTooManyOpen));
  if (status != 200) co_return std::unexpected(api.refused(status, value));
  auto registered = registered_of(value);
  if (!registered) co_return std::unexpected(bad_reply());
  co_return std::move(*registered);
}

// Removes the device the relay made for an invite that cannot be
// completed; its own failure changes nothing about the answer.
qarn_core::Awaitable<void> withdraw(RelayApi& api, const std::string& device_id) {
  auto removing = api.remove_device(device_id);
  (void)co_await std::move(removing);
}

// Leaves the sealed payload at the relay; the expiry the PUT reports, if any.
qarn_core::Awaitable<Result<std::optional<std::int64_t>>> deposit(RelayApi& api, const std::string& invite_id,
                                                                  std::vector<std::uint8_t> sealed) {
  nlohmann::json body = {{"sealed", to_base64(sealed)}};
  auto asked = api.call(Method::Put, "/v1/invites/" + invite_id, std::move(body), kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status != 200) co_return std::unexpected(api.refused(status, value));
  const auto* expires = relay_json::member(value, "expires_ms");
  co_return expires == nullptr ? std::nullopt : relay_json::whole(*expires);
}

}  // namespace

qarn_core::Awaitable<Result<CreatedInvite>> create(RelayApi api, SyncConfig running, std::string name) {
  if (running.method != SyncMethod::self_hosted) co_return std::unexpected(config(kOnlyOwnServer));
  auto checked = qarn_sync::config::check_device_name(name);
  if (!checked) co_return std::unexpected(std::move(checked).error());
  name = std::move(*checked);

  auto asking = offers_invites(api);
  auto offered = co_await std::move(asking);
  if (!offered) co_return std::unexpected(std::move(offered).error());
  if (!*offered) co_return std::unexpected(config(kNoInvites));

  auto registering = register_invite(api, name);
  auto registered = co_await std::move(registering);
  if (!registered) co_return std::unexpected(std::move(registered).error());
  // A device id that cannot stand in a path is never sent back, not even
  // to remove it.
  if (!valid_device(registered->device_id) || !RelayApi::check_device_path(registered->device_id))
    co_return std::unexpected(bad_reply());
  const auto token = registered->token.text();
  if (!well_formed(registered->invite_id) || token.empty() || token.size() > kMaxTokenBytes) {
    auto withdrawing = withdraw(api, registered->device_id);
    co_await std::move(withdrawing);
    co_return std::unexpected(bad_reply());
  }

  const qarn_core::Key invite_key = new_invite_key();
  std::string sync_key = to_base64(running.key.bytes());
  Payload payload{.device_id = registered->device_id,
                  .token = qarn_core::Secret(token),
                  .name = name,
                  .sync_key = qarn_core::Secret(sync_key)};
  sodium_memzero(sync_key.data(), sync_key.size());
  const qarn_core::Secret written = write_payload(payload);
  auto sealed = seal_payload(invite_key, registered->invite_id, written.bytes());

  auto depositing = deposit(api, registered->invite_id, std::move(sealed));
  auto deposited = co_await std::move(depositing);
  if (!deposited) {
    auto withdrawing = withdraw(api, registered->device_id);
    co_await std::move(withdrawing);
    co_return std::unexpected(std::move(deposited).error());
  }

  setup_string::Invite invite{.relay_url = running.relay_url,
                              .invite_id = qarn_core::Secret(registered->invite_id),
                              .invite_key = invite_key};
  co_return CreatedInvite{.text = setup_string::encode(std::move(invite)),
                          .expires_ms = deposited->value_or(registered->expires_ms)};
}

}  // namespace qarn_sync::invite
