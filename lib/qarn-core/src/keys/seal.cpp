#include "qarn_core/keys/seal.hpp"

#include <sodium.h>

#include "keys/private_file.hpp"

namespace qarn_core {

Secret::Secret(std::string_view text) : bytes_(text.begin(), text.end()) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() {
  if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
}

namespace seal {

static_assert(kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);

std::optional<Sealed> seal(const Key& key, std::span<const std::uint8_t> associated,
                           std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) return std::nullopt;
  Sealed out{std::vector<std::uint8_t>(kNonceBytes), std::vector<std::uint8_t>(plaintext.size() + kTagBytes)};
  // Random nonces are safe at XChaCha's 24 bytes; a repeat is not a concern.
  private_file::random_fill(out.nonce);
  unsigned long long sealed_len = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(out.ciphertext.data(), &sealed_len, plaintext.data(),
                                                      plaintext.size(), associated.data(), associated.size(),
                                                      nullptr, out.nonce.data(), key.bytes().data());
  if (rc != 0) return std::nullopt;
  return out;
}

std::optional<Secret> open(const Key& key, std::span<const std::uint8_t> associated,
                           std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> ciphertext) {
  if (nonce.size() != kNonceBytes || ciphertext.size() < kTagBytes) return std::nullopt;
  std::vector<char> buffer(ciphertext.size() - kTagBytes);
  unsigned long long plain_len = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(buffer.data()), &plain_len,
                                                      nullptr, ciphertext.data(), ciphertext.size(),
                                                      associated.data(), associated.size(), nonce.data(),
                                                      key.bytes().data());
  // Owned by the Secret from here on, which wipes it on every way out.
  Secret plain(std::move(buffer));
  if (rc != 0) return std::nullopt;
  return plain;
}

}  // namespace seal
}  // namespace qarn_core
