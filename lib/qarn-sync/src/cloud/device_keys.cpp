// The device key pair, its proof and the short digests of the hosted method.
#include "qarn_sync/cloud/device_keys.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::cloud {
namespace {

static_assert(kProofLabel.size() == 26 && kSealedBoxLabel.size() == 19 && kHandOverLabel.size() == 22 &&
              kKeyIdLabel.size() == 20 && kSessionLabel.size() == 19);

constexpr std::size_t kChallengeTailChars = 22;
constexpr std::size_t kLongestChallengeCounter = 16;

bool is_url_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Digits, ".", then 22 characters of the URL-safe alphabet.
bool is_challenge(std::string_view challenge) {
  const auto dot = challenge.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > kLongestChallengeCounter) return false;
  const auto counter = challenge.substr(0, dot);
  const auto tail = challenge.substr(dot + 1);
  return std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         tail.size() == kChallengeTailChars && std::all_of(tail.begin(), tail.end(), is_url_base64_char);
}

}  // namespace

SyncError bad_reply() { return SyncError::protocol("The sync server's answer was not in the expected shape."); }

Result<DeviceKeys> DeviceKeys::create_new(const std::filesystem::path& data_dir) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  qarn_core::Key secret(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  QARN_CHECK(qarn_core::KeyStore(data_dir).replace(qarn_core::KeyKind::SyncDevice, secret.bytes()));
  return DeviceKeys(std::move(secret));
}

Result<DeviceKeys> DeviceKeys::load_or_create(const std::filesystem::path& data_dir) {
  auto secret = QARN_TRY(qarn_core::KeyStore(data_dir).load_or_create(qarn_core::KeyKind::SyncDevice));
  return DeviceKeys(std::move(secret));
}

Result<std::optional<DeviceKeys>> DeviceKeys::load(const std::filesystem::path& data_dir) {
  const qarn_core::KeyStore store(data_dir);
  std::error_code error;
  const auto found = std::filesystem::status(store.key_path(qarn_core::KeyKind::SyncDevice), error);
  if (error || !std::filesystem::exists(found)) return std::nullopt;
  auto secret = QARN_TRY(store.load_or_create(qarn_core::KeyKind::SyncDevice));
  return std::optional<DeviceKeys>(DeviceKeys(std::move(secret)));
}

PublicKey DeviceKeys::public_key() const {
  PublicKey out{};
  crypto_scalarmult_base(out.data(), secret_.bytes().data());
  return out;
}

std::string DeviceKeys::public_b64() const { return to_base64(public_key()); }

Result<PublicKey> parse_public(std::string_view text) {
  const auto not_usable = [] { return std::unexpected(SyncError::protocol(std::string(kKeyNotUsable))); };
  if (text.size() > kLongestPublicKeyText) return not_usable();
  const auto bytes = from_base64(text);
  if (!bytes || bytes->size() != kPublicKeyBytes) return not_usable();
  PublicKey out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

Result<std::string> device_proof(const qarn_core::Key& secret, std::string_view server_public,
                                 std::string_view challenge, std::string_view public_text) {
  if (!is_challenge(challenge)) return std::unexpected(bad_reply());
  const auto server = parse_public(server_public);
  if (!server) return std::unexpected(bad_reply());
  std::array<std::uint8_t, crypto_scalarmult_BYTES> shared{};
  // libsodium refuses a low-order point, whose product is all zeros.
  if (crypto_scalarmult(shared.data(), secret.bytes().data(), server->data()) != 0) {
    sodium_memzero(shared.data(), shared.size());
    return std::unexpected(bad_reply());
  }
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, shared.data(), shared.size());
  const std::uint8_t newline = 0x0A;
  crypto_auth_hmacsha256_update(&state, crypto::bytes_of(kProofLabel).data(), kProofLabel.size());
  crypto_auth_hmacsha256_update(&state, &newline, 1);
  crypto_auth_hmacsha256_update(&state, crypto::bytes_of(challenge).data(), challenge.size());
  crypto_auth_hmacsha256_update(&state, &newline, 1);
  crypto_auth_hmacsha256_update(&state, crypto::bytes_of(public_text).data(), public_text.size());
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(shared.data(), shared.size());
  sodium_memzero(&state, sizeof state);
  return to_base64(mac);
}

std::string short_digest(std::string_view label, std::span<const std::uint8_t> data) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, crypto::bytes_of(label).data(), label.size());
  crypto_hash_sha256_update(&state, data.data(), data.size());
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return to_base64url(std::span<const std::uint8_t>(digest).first(16));
}

std::string key_id(const qarn_core::Key& sync_key) { return short_digest(kKeyIdLabel, sync_key.bytes()); }

std::string session_fingerprint(std::string_view account_token) {
  return short_digest(kSessionLabel, crypto::bytes_of(account_token));
}

qarn_core::Key box_key(std::span<const std::uint8_t, 32> shared, const PublicKey& ephemeral,
                       const PublicKey& recipient) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, crypto::bytes_of(kSealedBoxLabel).data(), kSealedBoxLabel.size());
  crypto_hash_sha256_update(&state, shared.data(), shared.size());
  crypto_hash_sha256_update(&state, ephemeral.data(), ephemeral.size());
  crypto_hash_sha256_update(&state, recipient.data(), recipient.size());
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  qarn_core::Key key(digest);
  sodium_memzero(digest.data(), digest.size());
  return key;
}

}  // namespace qarn_sync::cloud
