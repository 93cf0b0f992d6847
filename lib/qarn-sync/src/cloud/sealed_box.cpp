// Sealed boxes to one device, and the key hand-over carried in them.
#include <sodium.h>

#include <array>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/cloud/device_keys.hpp"
#include "qarn_sync/cloud/recovery.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::cloud {
namespace {

// The hand-over label followed by the device id: a box moved to another
// device does not open there.
std::string box_associated(std::string_view device_id) {
  return std::string(kHandOverLabel) + std::string(device_id);
}

SyncError hand_over_shape() { return SyncError::protocol(std::string(kHandOverShape)); }

// Wipes a text that held key material.
void wipe_text(std::string& text) { sodium_memzero(text.data(), text.size()); }

}  // namespace

Result<std::string> seal_to(std::string_view recipient_public, std::string_view recipient_id,
                            std::span<const std::uint8_t> plaintext) {
  const auto recipient = QARN_TRY(parse_public(recipient_public));
  std::array<std::uint8_t, crypto_scalarmult_SCALARBYTES> ephemeral_secret{};
  randombytes_buf(ephemeral_secret.data(), ephemeral_secret.size());
  PublicKey ephemeral{};
  crypto_scalarmult_base(ephemeral.data(), ephemeral_secret.data());
  std::array<std::uint8_t, crypto_scalarmult_BYTES> shared{};
  const bool agreed = crypto_scalarmult(shared.data(), ephemeral_secret.data(), recipient.data()) == 0;
  sodium_memzero(ephemeral_secret.data(), ephemeral_secret.size());
  if (!agreed) {
    sodium_memzero(shared.data(), shared.size());
    return std::unexpected(SyncError::protocol(std::string(kKeyNotUsable)));
  }
  const auto key = box_key(shared, ephemeral, recipient);
  sodium_memzero(shared.data(), shared.size());
  const std::string associated = box_associated(recipient_id);
  const auto sealed = crypto::seal(key, plaintext, crypto::bytes_of(associated));
  std::vector<std::uint8_t> box(ephemeral.begin(), ephemeral.end());
  box.insert(box.end(), sealed.begin(), sealed.end());
  return to_base64(box);
}

Result<qarn_core::Secret> open_sealed(const DeviceKeys& own, std::string_view own_id, std::string_view sealed) {
  if (sealed.size() > kLongestSealedText) return std::unexpected(SyncError::protocol(std::string(kSealedShape)));
  const auto box = from_base64(sealed);
  if (!box) return std::unexpected(SyncError::protocol(std::string(kSealedShape)));
  if (box->size() < kSmallestSealedBytes) return std::unexpected(SyncError::sealed());
  PublicKey ephemeral{};
  std::copy(box->begin(), box->begin() + kPublicKeyBytes, ephemeral.begin());
  std::array<std::uint8_t, crypto_scalarmult_BYTES> shared{};
  if (crypto_scalarmult(shared.data(), own.secret().bytes().data(), ephemeral.data()) != 0) {
    sodium_memzero(shared.data(), shared.size());
    return std::unexpected(SyncError::sealed());
  }
  const auto key = box_key(shared, ephemeral, own.public_key());
  sodium_memzero(shared.data(), shared.size());
  const std::string associated = box_associated(own_id);
  return crypto::open(key, std::span<const std::uint8_t>(*box).subspan(kPublicKeyBytes),
                      crypto::bytes_of(associated));
}

Result<std::string> seal_hand_over(std::string_view recipient_public, std::string_view recipient_id,
                                   const Pending& pending) {
  std::optional<qarn_core::Secret> code;
  if (pending.code) code = QARN_TRY(normalise_recovery_code(pending.code->text()));
  // Base64 and list words need no JSON escaping.
  std::string key_text = to_base64(pending.key.bytes());
  std::string wire = code ? fmt::format(R"({{"v":1,"key":"{}","code":"{}"}})", key_text, code->text())
                          : fmt::format(R"({{"v":1,"key":"{}"}})", key_text);
  wipe_text(key_text);
  auto sealed = seal_to(recipient_public, recipient_id, crypto::bytes_of(wire));
  wipe_text(wire);
  return sealed;
}

Result<HandOver> open_hand_over(const DeviceKeys& own, std::string_view own_id, std::string_view sealed) {
  const auto plain = QARN_TRY(open_sealed(own, own_id, sealed));
  auto wire = nlohmann::json::parse(plain.text(), nullptr, false);
  if (!wire.is_object()) return std::unexpected(hand_over_shape());
  const auto v = wire.find("v");
  const auto key = wire.find("key");
  if (v == wire.end() || !v->is_number_unsigned() || v->get<std::uint64_t>() != 1 || key == wire.end() ||
      !key->is_string())
    return std::unexpected(hand_over_shape());
  auto& key_text = key->get_ref<std::string&>();
  auto bytes = from_base64(key_text);
  wipe_text(key_text);
  if (!bytes || bytes->size() != qarn_core::kKeyBytes) {
    if (bytes) sodium_memzero(bytes->data(), bytes->size());
    return std::unexpected(hand_over_shape());
  }
  HandOver opened{.key = qarn_core::Key(std::span<const std::uint8_t, qarn_core::kKeyBytes>(bytes->data(),
                                                                                           qarn_core::kKeyBytes)),
                  .code = std::nullopt};
  sodium_memzero(bytes->data(), bytes->size());
  if (const auto code = wire.find("code"); code != wire.end()) {
    auto normal = code->is_string() ? normalise_recovery_code(code->get<std::string>())
                                    : Result<qarn_core::Secret>(std::unexpected(hand_over_shape()));
    if (code->is_string()) wipe_text(code->get_ref<std::string&>());
    if (!normal) return std::unexpected(hand_over_shape());
    opened.code = std::move(*normal);
  }
  return opened;
}

}  // namespace qarn_sync::cloud
