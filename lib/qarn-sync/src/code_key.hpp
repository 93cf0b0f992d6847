// Keys derived from the codes users type (pairing codes, the sync folder's
// recovery code): Argon2id version 0x13 with a 32-byte output through
// libsodium, which computes one lane; that is what every stored set uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "qarn_core/keys/keystore.hpp"

namespace qarn_sync::code_key {

// None when the computation fails (for instance with other than one lane,
// a salt that is not 16 bytes or memory the system cannot give).
std::optional<qarn_core::Key> argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                       std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t lanes);

}  // namespace qarn_sync::code_key
