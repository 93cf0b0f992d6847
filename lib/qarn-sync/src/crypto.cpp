#include "qarn_sync/crypto.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace qarn_sync::crypto {

static_assert(kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);

std::vector<std::uint8_t> seal_with_nonce(const qarn_core::Key& key, std::span<const std::uint8_t, kNonceBytes> nonce,
                                          Bytes plaintext, Bytes associated) {
  std::vector<std::uint8_t> out(kNonceBytes + plaintext.size() + kTagBytes);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  // The cipher derives its working subkey from the key on each call and
  // wipes it before returning; the key itself stays in its wiping holder.
  unsigned long long sealed_len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonceBytes, &sealed_len, plaintext.data(), plaintext.size(),
                                             associated.data(), associated.size(), nullptr, nonce.data(),
                                             key.bytes().data());
  return out;
}

std::vector<std::uint8_t> seal(const qarn_core::Key& key, Bytes plaintext, Bytes associated) {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  // Random nonces are safe at XChaCha's 24 bytes.
  std::array<std::uint8_t, kNonceBytes> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  return seal_with_nonce(key, nonce, plaintext, associated);
}

Result<qarn_core::Secret> open(const qarn_core::Key& key, Bytes sealed, Bytes associated) {
  if (sealed.size() < kOverhead) return std::unexpected(SyncError::sealed());
  auto plain = qarn_core::seal::open(key, associated, sealed.first(kNonceBytes), sealed.subspan(kNonceBytes));
  if (!plain) return std::unexpected(SyncError::sealed());
  return std::move(*plain);
}

}  // namespace qarn_sync::crypto
