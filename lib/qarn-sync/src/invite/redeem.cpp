// The new device's side of an invite: redeeming it at the relay, and giving
// the device it made back when this device cannot use it.
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/invite.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync::invite {
namespace {

// Wipes the invite id however the redeem ends.
struct WipedInviteId {
  std::string& text;
  ~WipedInviteId() { sodium_memzero(text.data(), text.size()); }
};

}  // namespace

qarn_core::Awaitable<Result<SyncConfig>> redeem(std::shared_ptr<Transport> transport, std::string address,
                                                std::string invite_id, qarn_core::Key invite_key) {
  const WipedInviteId wiped{invite_id};
  auto relay_url = check_relay_url(address);
  if (!relay_url) co_return std::unexpected(std::move(relay_url).error());
  if (!well_formed(invite_id)) co_return std::unexpected(config(kNotValid));
  // No bearer: the new device has no token until the payload is open.
  RelayApi api(std::move(transport), "");
  auto asked = api.call(Method::Post, "/v1/invites/" + invite_id + "/redeem", std::nullopt, kRelayTimeout);
  auto reply = co_await std::move(asked);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  auto& [status, value] = *reply;
  if (status == 404) co_return std::unexpected(config(kNotValid));
  if (status == 429) co_return std::unexpected(config(kTooManyTries));
  if (status != 200) co_return std::unexpected(api.refused(status, value));
  const auto sealed_text = relay_json::text(value, "sealed");
  if (!sealed_text) co_return std::unexpected(bad_reply());
  if (sealed_text->size() > kMaxSealedChars) co_return std::unexpected(config(kNotOpened));
  const auto sealed = from_base64(*sealed_text);
  if (!sealed) co_return std::unexpected(config(kNotOpened));
  co_return open_payload(invite_key, invite_id, *relay_url, *sealed);
}

qarn_core::Awaitable<Result<void>> give_back(std::shared_ptr<Transport> transport, SyncConfig redeemed) {
  // The device deletes itself with its own token.
  RelayApi api(std::move(transport), redeemed.token.text());
  auto removing = api.remove_device(redeemed.device_id);
  co_return co_await std::move(removing);
}

}  // namespace qarn_sync::invite
