// Set-up strings: one line of text that tells a device how to join sync
// through the user's own relay server. The "setup" kind carries the server's
// address and a device account made there (id and token); the device that
// reads it starts a new sync group on that server. The "invite" kind carries
// the server's address, an invite id and the key that opens the invite
// (invite.hpp); the device that reads it redeems the invite and receives the
// group's sync key with it. The connect-string command parses what the user
// pasted; the create-invite command encodes what it shows.
//
// Text form: "orvek-sync:1:" and the base64url (no padding) of a compact
// JSON object with one-letter keys in alphabetical order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::setup_string {

inline constexpr std::string_view kPrefix = "orvek-sync:1:";

inline constexpr std::string_view kNotOne =
    "This is not a Orvek set-up string. Copy the whole line that starts with orvek-sync:1:.";
inline constexpr std::string_view kNewerVersion =
    "This set-up string is from a newer version of Orvek. Update the app, then paste it again.";
inline constexpr std::string_view kInviteIncomplete = "This invite is not complete. Copy the whole line again.";
inline constexpr std::string_view kDeviceIdUnusable = "The device id in this set-up string is not usable.";
inline constexpr std::string_view kTokenUnusable = "The token in this set-up string is not usable.";

// A device account on the server: this device becomes the group's first.
struct Setup {
  std::string relay_url;  // as the relay-address check normalised it
  std::string device_id;
  Token token;
};

// An invite another device of the group made.
struct Invite {
  std::string relay_url;
  qarn_core::Secret invite_id{std::string_view{}};
  qarn_core::Key invite_key{std::array<std::uint8_t, qarn_core::kKeyBytes>{}};
};

using SetupString = std::variant<Setup, Invite>;

// Reads what the user pasted; white space anywhere in it (a line broken by
// a mail program) is left out first. Config-kind errors carry the sentence.
Result<SetupString> parse(std::string_view text);
// The text form. Holds the token or the invite key: show it, never log it.
std::string encode(const SetupString& string);

// Base64url without padding or, failing that, with canonical "=" padding.
std::optional<std::vector<std::uint8_t>> b64url(std::string_view text);
// The error for text that is no set-up string at all.
SyncError not_one();

}  // namespace qarn_sync::setup_string
