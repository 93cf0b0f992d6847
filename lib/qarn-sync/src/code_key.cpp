#include "code_key.hpp"

#include <sodium.h>

#include <array>

namespace qarn_sync::code_key {

std::optional<qarn_core::Key> argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                       std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t lanes) {
  static const bool sodium_ready = sodium_init() >= 0;
  if (!sodium_ready || lanes != 1 || salt.size() != crypto_pwhash_SALTBYTES) return std::nullopt;
  std::array<std::uint8_t, qarn_core::kKeyBytes> out{};
  const int failed = crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(password.data()),
                                   password.size(), salt.data(), passes,
                                   static_cast<std::size_t>(memory_kib) * 1024, crypto_pwhash_ALG_ARGON2ID13);
  std::optional<qarn_core::Key> key;
  if (failed == 0) key.emplace(out);
  sodium_memzero(out.data(), out.size());
  return key;
}

}  // namespace qarn_sync::code_key
