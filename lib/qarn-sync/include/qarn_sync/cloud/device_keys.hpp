// This device's X25519 key pair for the hosted service, the device proof
// the service may ask for at registration, and the sealed box in which a
// device that holds the sync key hands it to a waiting device: the service
// stores and relays only sealed text and never learns the key.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::cloud {

// Fixed context labels, the same on every device.
inline constexpr std::string_view kProofLabel = "orvek-cloud-device-proof-1";
inline constexpr std::string_view kSealedBoxLabel = "orvek-sealed-box-v1";
inline constexpr std::string_view kHandOverLabel = "orvek-key-hand-over-1:";
inline constexpr std::string_view kKeyIdLabel = "orvek-sync-key-id-v1";
inline constexpr std::string_view kSessionLabel = "orvek-session-fp-v1";

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kLongestPublicKeyText = 64;
inline constexpr std::size_t kLongestSealedText = 4096;
// An ephemeral public key, a nonce and a tag.
inline constexpr std::size_t kSmallestSealedBytes = 72;

inline constexpr std::string_view kKeyNotUsable = "The other device's key is not usable.";
inline constexpr std::string_view kSealedShape = "The sealed key is not in the expected shape.";
inline constexpr std::string_view kHandOverShape = "The key hand-over is not in the expected shape.";

using PublicKey = std::array<std::uint8_t, kPublicKeyBytes>;

// The device's secret key, kept by the key store as kind "sync-device".
class DeviceKeys {
 public:
  explicit DeviceKeys(qarn_core::Key secret) : secret_(std::move(secret)) {}

  // A fresh pair in place of any earlier one.
  static Result<DeviceKeys> create_new(const std::filesystem::path& data_dir);
  static Result<DeviceKeys> load_or_create(const std::filesystem::path& data_dir);
  // None when there is no key pair; never makes one.
  static Result<std::optional<DeviceKeys>> load(const std::filesystem::path& data_dir);

  const qarn_core::Key& secret() const { return secret_; }
  PublicKey public_key() const;
  // Standard Base64 of the public key, 44 characters.
  std::string public_b64() const;

 private:
  qarn_core::Key secret_;
};

// The HMAC-SHA-256 proof of holding `secret`, over the challenge the
// service sent and the public key text it was registered with.
Result<std::string> device_proof(const qarn_core::Key& secret, std::string_view server_public,
                                 std::string_view challenge, std::string_view public_text);
Result<PublicKey> parse_public(std::string_view text);

// The first 16 bytes of SHA-256 over the label and the data, URL-safe
// Base64 without padding (22 characters).
std::string short_digest(std::string_view label, std::span<const std::uint8_t> data);
std::string key_id(const qarn_core::Key& sync_key);
std::string session_fingerprint(std::string_view account_token);
qarn_core::Key box_key(std::span<const std::uint8_t, 32> shared, const PublicKey& ephemeral,
                       const PublicKey& recipient);

// A sealed box for one device: bound to its public key and its device id.
Result<std::string> seal_to(std::string_view recipient_public, std::string_view recipient_id,
                            std::span<const std::uint8_t> plaintext);
Result<qarn_core::Secret> open_sealed(const DeviceKeys& own, std::string_view own_id, std::string_view sealed);

// An opened hand-over: the sync key and the account's recovery code.
struct HandOver {
  qarn_core::Key key;
  std::optional<qarn_core::Secret> code;
};

Result<std::string> seal_hand_over(std::string_view recipient_public, std::string_view recipient_id,
                                   const Pending& pending);
Result<HandOver> open_hand_over(const DeviceKeys& own, std::string_view own_id, std::string_view sealed);

// "The sync server's answer was not in the expected shape."
SyncError bad_reply();

}  // namespace qarn_sync::cloud
