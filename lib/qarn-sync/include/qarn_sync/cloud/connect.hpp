// Joining this device to the user's account on the hosted sync service:
// register with the device's own key pair (answering the service's
// challenge when it asks), then get the account's sync key by making it (the
// first device), by a hand-over from a device that syncs, or from the
// recovery code the user types; finally prove to the service that this
// device holds the right key, without ever sending it. Every step leaves its
// rows and pending secrets behind (connect_state.hpp), so a connect cut off
// anywhere resumes on the next attempt without making a second key.
//
// Each request has its own 60-second time-out; the database steps and the
// sealing of recovery data run on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/cloud/device_keys.hpp"

namespace qarn_sync::cloud {

// Finished, or registered and waiting for the key.
using Connection = std::variant<Connected, Waiting>;

inline constexpr std::string_view kFallbackDeviceName = "This device";
// Registrations posted at the most while the service asks for proofs.
inline constexpr int kMostRegistrationPosts = 3;
inline constexpr std::string_view kTurnedDownProbe =
    "The sync server turned the request down. Sync tries again on its own.";

// The service's "key_poll_hint_s" in 1 to 300 seconds; 5 when it gives none
// or no whole number.
std::uint64_t poll_interval_of(const nlohmann::json& capabilities);

// One request through the connect's transport (which adds the account
// token); every status comes back to be judged by the caller.
qarn_core::Awaitable<Result<std::pair<std::uint16_t, nlohmann::json>>> call(Cloud cloud, Method method,
                                                                            std::string path,
                                                                            std::optional<nlohmann::json> body);
// Whether the service takes `key` as the account's key.
qarn_core::Awaitable<Result<bool>> confirm(Cloud cloud, qarn_core::Key key);
// The registration reply, after at most three posts while proofs are asked.
qarn_core::Awaitable<Result<std::pair<std::uint16_t, nlohmann::json>>> register_device(
    std::shared_ptr<Transport> transport, std::string name, DeviceKeys keys);

qarn_core::Awaitable<Result<Connection>> connect(Cloud cloud, std::string device_name);
// One look for the handed-over key of a connect that waits; no waiting here.
qarn_core::Awaitable<Result<Connection>> poll_key(Cloud cloud);
// The key from the account's recovery data, opened with the typed code.
qarn_core::Awaitable<Result<Connected>> use_recovery_code(Cloud cloud, qarn_core::Secret typed);

struct Probe {
  std::optional<std::string> sentence;  // what is wrong, for the user
  bool available = false;
  std::uint32_t devices = 0;
};
// Whether the service answers for the signed-in account, and how many
// devices it lists; never fails.
qarn_core::Awaitable<Probe> probe(std::shared_ptr<Transport> transport);

}  // namespace qarn_sync::cloud
