// The hosted sync service as the hosted method reaches it: its base address
// (`ORVEK_SYNC_URL` or the built-in one), the transports of the connect
// steps, the one-call request, and the readers of its replies: the short
// code words of its refusals and the user sentences they stand for.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qarn_core/keys/secrets.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_sync/cloud/device_keys.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::cloud {

inline constexpr std::string_view kBuiltInBase = "https://sync.orvek.app";
inline constexpr std::string_view kSyncUrlVariable = "ORVEK_SYNC_URL";
inline constexpr std::chrono::seconds kCallTimeout{60};

// The hosted service's refusal codes, as the service sends them.
namespace codes {
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kRateLimited = "rate_limited";
inline constexpr std::string_view kDayLimit = "day_limit";
inline constexpr std::string_view kSyncPaused = "sync_paused";
inline constexpr std::string_view kQuotaFull = "quota_full";
inline constexpr std::string_view kSignedOut = "signed_out";
inline constexpr std::string_view kSignInNeeded = "sign_in_needed";
inline constexpr std::string_view kNoDevice = "no_device";
inline constexpr std::string_view kNoKey = "no_key";
inline constexpr std::string_view kDeviceRemoved = "device_removed";
inline constexpr std::string_view kDeviceInUse = "device_in_use";
inline constexpr std::string_view kWrongKey = "wrong_key";
inline constexpr std::string_view kKeyChanged = "key_changed";
inline constexpr std::string_view kServerFull = "server_full";
inline constexpr std::string_view kLeaseLimit = "lease_limit";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kProofNeeded = "proof_needed";
}  // namespace codes

inline constexpr std::string_view kUnreachableSentence = "The sync server could not be reached. Sync tries again on its own.";
inline constexpr std::string_view kTurnedDown = "The sync server turned the request down. Sync tries again on its own.";
inline constexpr std::string_view kNoRecoveryCode =
    "No recovery code was set up for this account. Connect on a device that already syncs.";

// `ORVEK_SYNC_URL` when it is set to an address the relay rules accept,
// else the built-in address (a refused one is logged).
std::string hosted_base();

// HTTPS to `base` with the account token of `bearer` on every request: the
// transports of the connect steps, which run before this device has a
// working configuration.
Result<std::shared_ptr<Transport>> cloud_transport(std::string_view base, std::shared_ptr<BearerSource> bearer);

// One request with a compact JSON body and a 60-second time-out; the
// status is not judged, and a body that is not JSON reads as null. `token`
// is read before the call first waits.
qarn_core::Awaitable<Result<std::pair<std::uint16_t, nlohmann::json>>> call(
    std::shared_ptr<Transport> transport, Method method, std::string path, std::optional<nlohmann::json> body,
    std::optional<std::string_view> token);

// The reply's "code" when it is 1 to 32 lower-case letters or "_".
std::optional<std::string> reply_code(const nlohmann::json& reply);
// The known code equal to `code` (the table's own text); `signed_out` for a
// 401 without one.
std::optional<std::string_view> code_of(std::uint16_t status, std::optional<std::string_view> code);
// The user sentence of the code `code_of` finds.
std::optional<std::string_view> sentence(std::uint16_t status, std::optional<std::string_view> code);
// Whether an error text is already a sentence of the hosted method, fit to
// show as it is.
bool is_sentence(std::string_view text);
// The refused error of a reply: the sentence when there is one, else the
// reply's "error" (or "no reason given") cut to 200 characters.
SyncError refused(std::uint16_t status, const nlohmann::json& reply);
// The service's answer to a public key it cannot use.
bool unusable_key(std::uint16_t status, const nlohmann::json& reply);
// The reply's "device_id" when it is fit to stand in a path.
std::optional<std::string> device_id_of(const nlohmann::json& reply);
// A device id of 1 to 64 ASCII letters, digits, "-" or "_".
bool is_device_id(std::string_view id);
using config::secret_err;

}  // namespace qarn_sync::cloud
