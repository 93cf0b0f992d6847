// How the voice vault seals one embedding: its values as little-endian f32
// with nothing around them, sealed by the shared cipher under the voice key.
// Error texts name the row and never carry key bytes or values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::voiceprints {

// A sample's associated data: its id text and nothing else. The id never
// changes, so re-owning a sample needs no resealing.
inline std::span<const std::uint8_t> sample_aad(std::string_view sample_id) {
  return {reinterpret_cast<const std::uint8_t*>(sample_id.data()), sample_id.size()};
}

// Error::Invalid "voice embedding is empty or not finite" unless every value
// is finite and there is at least one.
Result<void> require_usable_embedding(std::span<const float> embedding);

Result<seal::Sealed> seal_with(const Key& key, std::span<const std::uint8_t> associated,
                               std::span<const float> embedding);

// `row_name` ("voice sample 01J...") names the row in the error text.
Result<std::vector<float>> open_with(const Key& key, std::span<const std::uint8_t> associated,
                                     std::string_view row_name, std::span<const std::uint8_t> nonce,
                                     std::span<const std::uint8_t> ciphertext);

}  // namespace qarn_core::voiceprints
