// Sealing for everything sync keeps outside this device: op frames, voice
// rows on the wire, invites, pairing files, key hand-overs, the sync
// folder's files. XChaCha20-Poly1305 under a 32-byte key; sealed bytes are
// the 24-byte nonce, the ciphertext, then the 16-byte tag, always 40 bytes
// longer than the plaintext. Every caller names its own associated data, so
// sealed bytes moved to another place do not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::crypto {

inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kOverhead = kNonceBytes + kTagBytes;

using Bytes = std::span<const std::uint8_t>;

inline Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Under a fresh nonce from the system's random source. Cannot fail.
std::vector<std::uint8_t> seal(const qarn_core::Key& key, Bytes plaintext, Bytes associated);
// Under a nonce the caller derives itself (the recordings' parts); a nonce
// must never be used twice with one key.
std::vector<std::uint8_t> seal_with_nonce(const qarn_core::Key& key, std::span<const std::uint8_t, kNonceBytes> nonce,
                                          Bytes plaintext, Bytes associated);
// The plaintext, wiped when dropped; Sealed for bytes too short to hold a
// nonce and tag, a wrong key, other associated data or damage, which are
// deliberately not told apart.
Result<qarn_core::Secret> open(const qarn_core::Key& key, Bytes sealed, Bytes associated);

}  // namespace qarn_sync::crypto
