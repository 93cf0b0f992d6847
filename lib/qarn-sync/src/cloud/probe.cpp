// Whether the hosted service answers for the signed-in account: the sync
// overview asks it under a time limit of its own.
#include "cloud/settle.hpp"
#include "qarn_sync/cloud/account_session.hpp"
#include "qarn_sync/cloud/service.hpp"

namespace qarn_sync::cloud {
namespace {

std::string probe_sentence(const SyncError& error) {
  // A transport without an account token fails as a configuration error.
  return std::string(error.is(SyncError::Kind::Config) ? kSignInToSync : kUnreachableSentence);
}

std::string probe_refusal(std::uint16_t status, const nlohmann::json& reply) {
  const auto code = reply_code(reply);
  if (auto known = sentence(status, code ? std::optional<std::string_view>(*code) : std::nullopt))
    return std::string(*known);
  return std::string(kTurnedDownProbe);
}

}  // namespace

qarn_core::Awaitable<Probe> probe(std::shared_ptr<Transport> transport) {
  Probe result;
  auto asking = call(transport, Method::Get, "/v1/capabilities", std::nullopt, std::nullopt);
  auto capabilities = co_await std::move(asking);
  if (!capabilities) {
    result.sentence = probe_sentence(capabilities.error());
    co_return result;
  }
  if (capabilities->first != 200) {
    result.sentence = probe_refusal(capabilities->first, capabilities->second);
    co_return result;
  }
  result.available = true;
  auto listing = call(transport, Method::Get, "/v1/devices", std::nullopt, std::nullopt);
  auto devices = co_await std::move(listing);
  if (!devices) {
    result.sentence = probe_sentence(devices.error());
  } else if (devices->first != 200) {
    result.sentence = probe_refusal(devices->first, devices->second);
  } else if (devices->second.is_object() && devices->second.contains("devices") &&
             devices->second["devices"].is_array()) {
    result.devices = static_cast<std::uint32_t>(devices->second["devices"].size());
  }
  co_return result;
}

}  // namespace qarn_sync::cloud
