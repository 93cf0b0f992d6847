// Authenticated sealing under one of the device's keys: XChaCha20-Poly1305
// with a fresh random 24-byte nonce for every seal and associated data that
// ties the sealed bytes to the place they are kept, so a copy moved elsewhere
// does not open. The secrets store seals its files with it and the voice vault
// its embeddings: one set of rules for everything sealed on this device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qarn_core/keys/keystore.hpp"

namespace qarn_core {

// Opened bytes in memory, overwritten with zeros when the value goes.
// Move-only so that no stray copy outlives it.
class Secret {
 public:
  explicit Secret(std::string_view text);
  explicit Secret(std::vector<char>&& bytes) : bytes_(std::move(bytes)) {}
  Secret(Secret&&) noexcept = default;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  std::string_view text() const { return {bytes_.data(), bytes_.size()}; }
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }

 private:
  void wipe();
  std::vector<char> bytes_;
};

namespace seal {

inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;

struct Sealed {
  std::vector<std::uint8_t> nonce;       // kNonceBytes
  std::vector<std::uint8_t> ciphertext;  // the encrypted bytes, then the tag
};

// None only when the cipher refuses the input (beyond its length limit).
std::optional<Sealed> seal(const Key& key, std::span<const std::uint8_t> associated,
                           std::span<const std::uint8_t> plaintext);

// None when the nonce is not kNonceBytes long, the ciphertext is shorter than
// the tag, or authentication fails (tampered, moved, or another key). Callers
// say which of their rows failed; the reason is deliberately not told apart.
std::optional<Secret> open(const Key& key, std::span<const std::uint8_t> associated,
                           std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> ciphertext);

}  // namespace seal
}  // namespace qarn_core
