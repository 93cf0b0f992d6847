// Repairing a device the hosted service forgot (after a reset): its key
// pair registered again, at most once per account session, then the
// request sent once more. Whatever cannot be repaired latches for good.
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

constexpr std::string_view kRepairLogTarget = "qarn_sync::cloud";
constexpr std::string_view kUnnamedDevice = "This device";
// Proofs sent for one registration before its "proof_needed" is a refusal.
constexpr int kMostProofs = 2;

// Given up on this device: the service does not know it.
constexpr Refusal kForgotten{codes::kNoDevice, 403};

}  // namespace

// None: send the request again.
struct CloudTransport::Repair {
  std::optional<Response> answer;
};

qarn_core::Awaitable<Result<Response>> CloudTransport::gone(Refusal refusal, const Sent& sent,
                                                            const qarn_core::Secret& token,
                                                            const std::string& session, bool first) {
  auto deciding = repair(refusal, token, session, first);
  auto decided = co_await std::move(deciding);
  if (!decided) co_return std::unexpected(std::move(decided).error());
  if (decided->answer) co_return std::move(*decided->answer);
  // Sent again after the permit went back: a second refusal comes here
  // again and latches.
  auto again = exchange(sent, token, session, false);
  co_return co_await std::move(again);
}

qarn_core::Awaitable<Result<CloudTransport::Repair>> CloudTransport::repair(Refusal refusal,
                                                                            const qarn_core::Secret& token,
                                                                            const std::string& session, bool first) {
  auto taking = permit_.lock();
  auto held = co_await std::move(taking);
  if (!held) co_return std::unexpected(SyncError::unreachable("the request was stopped"));
  {
    std::lock_guard lock(gate_mutex_);
    if (const auto* for_good = std::get_if<LatchedForGood>(&gate_.latch))
      co_return Repair{for_good->refusal.response()};
    // Another request repaired the device meanwhile.
    if (first && gate_.repaired_session == session) co_return Repair{};
  }
  if (!store_ || !first) co_return Repair{latch(refusal)};

  auto read = [db = store_->db] { return state(*db, state_keys::kSessionFingerprint); };
  auto reading = client::blocking(std::move(read));
  auto registered_in = co_await std::move(reading);
  if (!registered_in) co_return std::unexpected(std::move(registered_in).error());
  // Registered again in this session already, and still unknown.
  if (*registered_in == session) co_return Repair{latch(refusal)};

  auto registering = register_again(token);
  auto registered = co_await std::move(registering);
  if (!registered) co_return std::unexpected(std::move(registered).error());
  if (const auto* given_up = std::get_if<Refusal>(&*registered)) co_return Repair{latch(*given_up)};

  auto write = [db = store_->db, session] { return set_state(*db, state_keys::kSessionFingerprint, session); };
  auto writing = client::blocking(std::move(write));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(std::move(written).error());
  {
    std::lock_guard lock(gate_mutex_);
    gate_.repaired_session = session;
  }
  co_return Repair{};
}

qarn_core::Awaitable<Result<std::variant<bool, Refusal>>> CloudTransport::register_again(
    const qarn_core::Secret& token) {
  using Outcome = std::variant<bool, Refusal>;
  auto load = [dir = store_->data_dir] { return DeviceKeys::load(dir); };
  auto loading = client::blocking(std::move(load));
  auto keys = co_await std::move(loading);
  if (!keys) co_return std::unexpected(std::move(keys).error());
  if (!*keys) co_return Outcome{kForgotten};

  auto name_of = [db = store_->db] { return SyncConfig::device_name(*db); };
  auto naming = client::blocking(std::move(name_of));
  auto named = co_await std::move(naming);
  const std::string name = named && *named ? **named : std::string(kUnnamedDevice);
  const std::string public_text = (*keys)->public_b64();

  nlohmann::json body = {{"name", name}, {"public_key", public_text}};
  auto posting = call(inner_, Method::Post, "/v1/devices", body, token.text());
  auto reply = co_await std::move(posting);
  for (int proofs = 0; reply && reply->first == 409 && reply_code(reply->second) == codes::kProofNeeded; ++proofs) {
    if (proofs == kMostProofs) co_return std::unexpected(refused(reply->first, reply->second));
    const auto challenge = relay_json::text(reply->second, "challenge");
    const auto server_public = relay_json::text(reply->second, "server_public");
    if (!challenge || !server_public) co_return std::unexpected(bad_reply());
    auto proof = device_proof((*keys)->secret(), *server_public, *challenge, public_text);
    if (!proof) co_return std::unexpected(std::move(proof).error());
    body = {{"challenge", *challenge}, {"name", name}, {"proof", *proof}, {"public_key", public_text}};
    auto proving = call(inner_, Method::Post, "/v1/devices", body, token.text());
    reply = co_await std::move(proving);
  }
  if (!reply) co_return std::unexpected(std::move(reply).error());
  const auto [status, value] = std::move(*reply);

  if (status == 200) {
    const auto id = device_id_of(value);
    if (!id) co_return Outcome{kForgotten};
    if (*id == device_id_) co_return Outcome{true};
    // The service made a new device instead of knowing this one again:
    // take it away so the account does not list a device nobody uses.
    auto removing = call(inner_, Method::Delete, "/v1/devices/" + *id, std::nullopt, token.text());
    auto removed = co_await std::move(removing);
    if (!removed)
      qarn_log::warn(kRepairLogTarget, "cloud sync: a device made after a reset was not removed (network)");
    else if (removed->first != 200 && removed->first != 404)
      qarn_log::warn(kRepairLogTarget, "cloud sync: a device made after a reset was not removed (refused)");
    co_return Outcome{kForgotten};
  }
  if (unusable_key(status, value)) co_return Outcome{kForgotten};
  const auto code = reply_code(value);
  const auto canonical = code_of(status, code);
  if (canonical == codes::kDeviceInUse || canonical == codes::kDeviceRemoved)
    co_return Outcome{Refusal{*canonical, status}};
  co_return std::unexpected(refused(status, value));
}

}  // namespace qarn_sync::cloud
