// The hosted connect: token and capabilities, registration, then the key
// state settled into a finished or a waiting connection.
#include "qarn_sync/cloud/connect.hpp"

#include <algorithm>

#include "cloud/settle.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/cloud/recovery.hpp"
#include "qarn_sync/cloud/service.hpp"

namespace qarn_sync::cloud {
namespace {

using nlohmann::json;
using RegistrationReply = std::pair<std::uint16_t, json>;

constexpr std::string_view kConnectTarget = "qarn_sync::cloud";

std::optional<std::string> connect_text_of(const json& reply, const char* key) {
  if (!reply.is_object()) return std::nullopt;
  const auto found = reply.find(key);
  if (found == reply.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The registration was refused in a way a new key pair may get past: the
// service cannot use this public key, the device was removed, or another
// installation registered it.
bool needs_new_keys(const RegistrationReply& reply) {
  return unusable_key(reply.first, reply.second) || refused_with(reply.first, reply.second, 403, "device_removed") ||
         refused_with(reply.first, reply.second, 409, "device_in_use");
}

// Makes the account's sync key (or takes up the one this device made
// before) and puts its recovery data on the service.
qarn_core::Awaitable<Result<Connection>> create_key(Cloud cloud, std::string device_id) {
  auto read = [cloud]() -> Result<std::pair<bool, std::optional<Pending>>> {
    const auto creator = QARN_TRY(state(*cloud.db, state_keys::kKeyCreator));
    auto held = QARN_TRY(pending(cloud.data_dir));
    return std::pair{creator.has_value(), std::move(held)};
  };
  auto found = co_await client::blocking(std::move(read));
  if (!found) co_return std::unexpected(std::move(found.error()));
  auto [made_here, held] = std::move(*found);

  std::optional<Pending> pair;
  if (made_here && held) {
    pair = std::move(held);
    if (!pair->code) {
      pair->code = new_recovery_code();
      auto keep = [cloud, key = pair->key, code = std::string(pair->code->text())]() {
        return keep_pending(cloud.data_dir, key, qarn_core::Secret(code));
      };
      if (auto kept = co_await client::blocking(std::move(keep)); !kept) co_return std::unexpected(kept.error());
    }
  } else {
    pair = Pending{new_sync_key(), new_recovery_code()};
    // The creator row first: a pending key is only ever taken up again by
    // the device that made it.
    auto keep = [cloud, key = pair->key, code = std::string(pair->code->text())]() -> Result<void> {
      QARN_CHECK(set_state(*cloud.db, state_keys::kKeyCreator, "1"));
      return keep_pending(cloud.data_dir, key, qarn_core::Secret(code));
    };
    if (auto kept = co_await client::blocking(std::move(keep)); !kept) co_return std::unexpected(kept.error());
  }

  auto seal = [key = pair->key, code = std::string(pair->code->text())] { return seal_recovery(key, code); };
  auto sealed = co_await client::blocking(std::move(seal));
  if (!sealed) co_return std::unexpected(std::move(sealed.error()));

  json body = {{"key_id", key_id(pair->key)}, {"sealed", *sealed}};
  auto put_op = call(cloud, Method::Put, "/v1/keys/recovery", std::move(body));
  auto put = co_await std::move(put_op);
  if (!put) co_return std::unexpected(std::move(put.error()));
  if (put->first == 200) co_return cloud.ready(device_id, pair->key, std::move(pair->code), true);
  if (refused_with(put->first, put->second, 409, "not_creator")) {
    // Another device made the account's key first: wait for it.
    auto drop = [cloud] { return drop_pending(cloud.data_dir, *cloud.db); };
    if (auto dropped = co_await client::blocking(std::move(drop)); !dropped)
      co_return std::unexpected(dropped.error());
    auto wait = [cloud, device_id]() -> Result<Connection> { return QARN_TRY(cloud.waiting(device_id, false)); };
    co_return co_await client::blocking(std::move(wait));
  }
  co_return std::unexpected(refused(put->first, put->second));
}

// Opens a hand-over sealed to this device, keeps it as the pending pair
// and confirms it.
qarn_core::Awaitable<Result<Connection>> take_hand_over(Cloud cloud, std::string device_id, std::string sealed,
                                                        bool recovery) {
  auto load = [cloud] { return DeviceKeys::load(cloud.data_dir); };
  auto keys = co_await client::blocking(std::move(load));
  if (!keys) co_return std::unexpected(std::move(keys.error()));
  if (!*keys) co_return std::unexpected(SyncError::config(std::string(kNotConnecting)));
  auto opened = open_hand_over(**keys, device_id, sealed);
  if (!opened) {
    qarn_log::warn(kConnectTarget, "cloud sync: a handed-over key did not open (crypto)");
    auto wait = [cloud, device_id, recovery]() -> Result<Connection> {
      return QARN_TRY(cloud.waiting(device_id, recovery));
    };
    co_return co_await client::blocking(std::move(wait));
  }
  const qarn_core::Key key = opened->key;
  std::optional<std::string> code_text;
  if (opened->code) code_text = std::string(opened->code->text());
  auto keep = [cloud, key, code_text]() -> Result<void> {
    QARN_CHECK(clear_state(*cloud.db, {state_keys::kKeyCreator}));
    std::optional<qarn_core::Secret> code;
    if (code_text) code.emplace(*code_text);
    return keep_pending(cloud.data_dir, key, code);
  };
  if (auto kept = co_await client::blocking(std::move(keep)); !kept) co_return std::unexpected(kept.error());
  auto accepted_op = confirm(cloud, key);
  auto accepted = co_await std::move(accepted_op);
  if (!accepted) co_return std::unexpected(std::move(accepted.error()));
  if (*accepted) co_return cloud.ready(device_id, key, std::move(opened->code), false);
  auto drop = [cloud] { return drop_pending(cloud.data_dir, *cloud.db); };
  if (auto dropped = co_await client::blocking(std::move(drop)); !dropped) co_return std::unexpected(dropped.error());
  co_return std::unexpected(refused(409, json{{"code", "wrong_key"}}));
}

}  // namespace

std::uint64_t poll_interval_of(const json& capabilities) {
  if (!capabilities.is_object()) return kDefaultKeyPollSeconds;
  const auto hint = capabilities.find("key_poll_hint_s");
  if (hint == capabilities.end() || !hint->is_number_integer()) return kDefaultKeyPollSeconds;
  if (hint->is_number_unsigned()) return std::clamp<std::uint64_t>(hint->get<std::uint64_t>(), 1, 300);
  const auto value = hint->get<std::int64_t>();
  return value < 0 ? kDefaultKeyPollSeconds : std::clamp<std::uint64_t>(static_cast<std::uint64_t>(value), 1, 300);
}

qarn_core::Awaitable<Result<RegistrationReply>> call(Cloud cloud, Method method, std::string path, std::optional<json> body) {
  auto sent = call(cloud.transport, method, std::move(path), std::move(body), std::nullopt);
  co_return co_await std::move(sent);
}

qarn_core::Awaitable<Result<bool>> confirm(Cloud cloud, qarn_core::Key key) {
  json body = {{"key_id", key_id(key)}};
  auto reply_op = call(cloud, Method::Post, "/v1/keys/mine", std::move(body));
  auto reply = co_await std::move(reply_op);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (reply->first == 200) co_return true;
  if (refused_with(reply->first, reply->second, 409, "no_key_yet") ||
      refused_with(reply->first, reply->second, 409, "wrong_key"))
    co_return false;
  co_return std::unexpected(refused(reply->first, reply->second));
}

qarn_core::Awaitable<Result<RegistrationReply>> register_device(std::shared_ptr<Transport> transport, std::string name,
                                                    DeviceKeys keys) {
  const std::string public_text = keys.public_b64();
  json body = {{"name", name}, {"public_key", public_text}};
  for (int post = 1;; ++post) {
    json sent = body;
    auto reply_op = call(transport, Method::Post, "/v1/devices", std::move(sent), std::nullopt);
    auto reply = co_await std::move(reply_op);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (!refused_with(reply->first, reply->second, 409, "proof_needed")) co_return std::move(*reply);
    if (post == kMostRegistrationPosts) co_return std::unexpected(refused(reply->first, reply->second));
    const auto challenge = connect_text_of(reply->second, "challenge");
    const auto server_public = connect_text_of(reply->second, "server_public");
    if (!challenge || !server_public) co_return std::unexpected(bad_reply());
    auto proof = device_proof(keys.secret(), *server_public, *challenge, public_text);
    if (!proof) co_return std::unexpected(std::move(proof.error()));
    body["challenge"] = *challenge;
    body["proof"] = *proof;
  }
}

qarn_core::Awaitable<Result<Connection>> connect(Cloud cloud, std::string device_name) {
  std::string fingerprint;
  {
    auto token_op = cloud.source->bearer();
    auto token = co_await std::move(token_op);
    if (!token) co_return std::unexpected(std::move(token.error()));
    fingerprint = session_fingerprint(token->text());
  }  // the token is wiped here

  auto capabilities_op = call(cloud, Method::Get, "/v1/capabilities", std::nullopt);
  auto capabilities = co_await std::move(capabilities_op);
  if (!capabilities) co_return std::unexpected(std::move(capabilities.error()));
  if (capabilities->first != 200) co_return std::unexpected(refused(capabilities->first, capabilities->second));
  const std::uint64_t poll_seconds = poll_interval_of(capabilities->second);

  auto checked = config::check_device_name(device_name);
  std::string name = checked ? std::move(*checked) : std::string(kFallbackDeviceName);

  auto load = [cloud] { return DeviceKeys::load_or_create(cloud.data_dir); };
  auto keys = co_await client::blocking(std::move(load));
  if (!keys) co_return std::unexpected(std::move(keys.error()));
  auto registered_op = register_device(cloud.transport, name, *keys);
  auto registered = co_await std::move(registered_op);
  if (!registered) co_return std::unexpected(std::move(registered.error()));
  if (needs_new_keys(*registered)) {
    auto renew = [cloud] { return DeviceKeys::create_new(cloud.data_dir); };
    auto fresh = co_await client::blocking(std::move(renew));
    if (!fresh) co_return std::unexpected(std::move(fresh.error()));
    auto again = register_device(cloud.transport, name, *fresh);
    registered = co_await std::move(again);
    if (!registered) co_return std::unexpected(std::move(registered.error()));
  }
  const auto& [status, reply] = *registered;
  if (status != 200) co_return std::unexpected(refused(status, reply));
  auto device_id = device_id_of(reply);
  if (!device_id) co_return std::unexpected(bad_reply());

  auto note = [cloud, fingerprint, id = *device_id, poll_seconds]() -> Result<void> {
    QARN_CHECK(set_state(*cloud.db, state_keys::kSessionFingerprint, fingerprint));
    QARN_CHECK(set_state(*cloud.db, state_keys::kWaitDevice, id));
    return set_state(*cloud.db, state_keys::kKeyPollSeconds, std::to_string(poll_seconds));
  };
  if (auto noted = co_await client::blocking(std::move(note)); !noted) co_return std::unexpected(noted.error());

  json key_state;
  if (const auto key = reply.find("key"); key != reply.end() && key->is_object()) {
    const auto state_text = connect_text_of(*key, "state");
    if (state_text == "held" || state_text == "create") key_state = *key;
  }
  if (key_state.is_null()) {
    auto mine_op = call(cloud, Method::Get, "/v1/keys/mine", std::nullopt);
    auto mine = co_await std::move(mine_op);
    if (!mine) co_return std::unexpected(std::move(mine.error()));
    if (mine->first != 200) co_return std::unexpected(refused(mine->first, mine->second));
    key_state = std::move(mine->second);
  }
  auto settling = settle(cloud, *device_id, std::move(key_state));
  co_return co_await std::move(settling);
}

qarn_core::Awaitable<Result<Connection>> settle(Cloud cloud, std::string device_id, json key_state) {
  if (!key_state.is_object()) co_return std::unexpected(bad_reply());
  const std::string state_text = connect_text_of(key_state, "state").value_or("");
  const bool recovery = key_state.value("recovery", json()) == json(true);
  if (state_text == "create") {
    auto creating = create_key(cloud, device_id);
    co_return co_await std::move(creating);
  }

  // A key taken up before the app stopped is confirmed first.
  auto read = [cloud]() -> Result<std::pair<std::optional<Pending>, bool>> {
    auto held = QARN_TRY(pending(cloud.data_dir));
    const auto creator = QARN_TRY(state(*cloud.db, state_keys::kKeyCreator));
    return std::pair{std::move(held), creator.has_value()};
  };
  auto found = co_await client::blocking(std::move(read));
  if (!found) co_return std::unexpected(std::move(found.error()));
  if (found->first) {
    auto accepted_op = confirm(cloud, found->first->key);
    auto accepted = co_await std::move(accepted_op);
    if (!accepted) co_return std::unexpected(std::move(accepted.error()));
    if (*accepted) co_return cloud.ready(device_id, found->first->key, std::move(found->first->code), found->second);
    auto drop = [cloud] { return drop_pending(cloud.data_dir, *cloud.db); };
    if (auto dropped = co_await client::blocking(std::move(drop)); !dropped)
      co_return std::unexpected(dropped.error());
  }

  if (state_text == "held") {
    auto saved = [cloud, device_id]() -> Result<Connection> {
      auto config = SyncConfig::load(cloud.data_dir, *cloud.db);
      if (config && *config && (*config)->method == SyncMethod::cloud && (*config)->device_id == device_id) {
        auto code = QARN_TRY(recovery_code(cloud.data_dir, *cloud.db));
        return cloud.ready(device_id, (*config)->key, std::move(code), false);
      }
      return QARN_TRY(cloud.waiting(device_id, true));
    };
    co_return co_await client::blocking(std::move(saved));
  }
  if (state_text == "ready") {
    if (auto sealed = connect_text_of(key_state, "sealed")) {
      auto taking = take_hand_over(cloud, device_id, std::move(*sealed), recovery);
      co_return co_await std::move(taking);
    }
  } else if (state_text != "waiting") {
    co_return std::unexpected(bad_reply());
  }
  auto wait = [cloud, device_id, recovery]() -> Result<Connection> {
    return QARN_TRY(cloud.waiting(device_id, recovery));
  };
  co_return co_await client::blocking(std::move(wait));
}

}  // namespace qarn_sync::cloud
