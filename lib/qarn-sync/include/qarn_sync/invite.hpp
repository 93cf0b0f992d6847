// Invites: bringing a new device into a group that syncs through the user's
// own relay server without a pairing file. The inviting device asks the
// relay for a new device and an invite, seals the new device's id and token
// and the group's sync key under a fresh invite key, leaves the sealed
// payload at the relay, and shows the user an invite set-up string (the
// relay's address, the invite id and the invite key). The new device
// redeems that string once and opens the payload into its configuration.
// The invite key travels only inside the set-up string, so the relay never
// reads what it holds.
//
// `create` runs in the create-invite command's task; `redeem` and
// `give_back` are driven to their end from the connect-string command's
// blocking thread. Every request has a 60-second time-out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/relay_api.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::invite {

// The lifetime the inviting device asks for.
inline constexpr std::int64_t kLifetimeSeconds = 900;
inline constexpr std::size_t kInviteIdChars = 43;
inline constexpr std::size_t kMaxTokenBytes = 512;
// The Base64 text of a 65,536-byte sealed payload.
inline constexpr std::size_t kMaxSealedChars = 87'384;

inline constexpr std::string_view kOnlyOwnServer = "Invites are only for syncing through your own server.";
inline constexpr std::string_view kNoInvites = "Your sync server cannot make invites yet. Use a pairing file instead.";
inline constexpr std::string_view kTooManyOpen = "Too many invites are open. Wait a few minutes and try again.";
inline constexpr std::string_view kNotValid = "This invite is not valid or has expired. Ask for a new one.";
inline constexpr std::string_view kTooManyTries = "Too many tries. Wait a moment and try again.";
inline constexpr std::string_view kNotOpened = "This invite could not be opened. Ask for a new one.";
inline constexpr std::string_view kNewerVersion =
    "This invite was made by a newer version of Orvek. Update the app, then ask for a new one.";
inline constexpr std::string_view kBadReply = "The sync server's answer was not in the expected shape.";

// The sealed content of an invite. The token and the key are wiped when
// the record goes.
struct Payload {
  std::uint32_t v = 1;
  std::string device_id;
  qarn_core::Secret token{std::string_view{}};
  // Written for the record; the redeeming device does not use it.
  std::string name;
  // The group's 32-byte sync key in standard Base64.
  qarn_core::Secret sync_key{std::string_view{}};
};

// Compact JSON with the keys "v", "device_id", "token", "name", "sync_key"
// in that order, in a buffer wiped when dropped.
qarn_core::Secret write_payload(const Payload& payload);
// Keys in any order, unknown ones skipped, a missing text read as empty;
// "v" is required. The JSON error on failure.
Result<Payload> read_payload(std::string_view text);

struct CreatedInvite {
  std::string text;  // the invite set-up string: it holds the invite key
  std::int64_t expires_ms = 0;
};

// Exactly 43 characters of A-Z, a-z, 0-9, "-" and "_".
bool well_formed(std::string_view invite_id);

// Sealed with the invite id as associated data, so a payload moved to
// another invite does not open.
std::vector<std::uint8_t> seal_payload(const qarn_core::Key& invite_key, std::string_view invite_id,
                                       std::span<const std::uint8_t> payload);
// The new device's self-hosted configuration, or the sentence why the
// payload cannot serve.
Result<SyncConfig> open_payload(const qarn_core::Key& invite_key, std::string_view invite_id,
                                std::string_view relay_url, std::span<const std::uint8_t> sealed);

// The config-kind error carrying `sentence`, shown to the user as it is.
SyncError config(std::string_view sentence);
SyncError bad_reply();

// Makes an invite for a new device named `name` in the group of the running
// self-hosted configuration; `api` is the running transport with this
// device's token. A new device the relay made is removed again when the
// invite cannot be completed.
qarn_core::Awaitable<Result<CreatedInvite>> create(RelayApi api, SyncConfig running, std::string name);
// Redeems an invite at `address`; the configuration the payload holds for
// this device. Stores nothing: the caller saves it.
qarn_core::Awaitable<Result<SyncConfig>> redeem(std::shared_ptr<Transport> transport, std::string address,
                                                std::string invite_id, qarn_core::Key invite_key);
// Deletes at the relay the device a redeemed invite made (the device
// deletes itself), for a device that cannot use what it redeemed.
qarn_core::Awaitable<Result<void>> give_back(std::shared_ptr<Transport> transport, SyncConfig redeemed);

}  // namespace qarn_sync::invite
