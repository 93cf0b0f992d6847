#include "voiceprints/embedding_seal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/core.h>

namespace qarn_core::voiceprints {
namespace {

constexpr std::size_t kFloatBytes = 4;
static_assert(sizeof(float) == kFloatBytes && std::numeric_limits<float>::is_iec559);

}  // namespace

Result<void> require_usable_embedding(std::span<const float> embedding) {
  const bool usable = !embedding.empty() && std::all_of(embedding.begin(), embedding.end(),
                                                        [](float v) { return std::isfinite(v); });
  if (!usable) return fail(Error::invalid("voice embedding is empty or not finite"));
  return {};
}

Result<seal::Sealed> seal_with(const Key& key, std::span<const std::uint8_t> associated,
                               std::span<const float> embedding) {
  std::vector<char> bytes(embedding.size() * kFloatBytes);
  for (std::size_t i = 0; i < embedding.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(embedding[i]);
    for (std::size_t b = 0; b < kFloatBytes; ++b) bytes[i * kFloatBytes + b] = static_cast<char>(bits >> (8 * b));
  }
  // The Secret takes the buffer itself and wipes it once sealed.
  const Secret plain(std::move(bytes));
  auto sealed = seal::seal(key, associated, plain.bytes());
  if (!sealed) return fail(Error::key("could not seal a voice embedding"));
  return std::move(*sealed);
}

Result<std::vector<float>> open_with(const Key& key, std::span<const std::uint8_t> associated,
                                     std::string_view row_name, std::span<const std::uint8_t> nonce,
                                     std::span<const std::uint8_t> ciphertext) {
  auto plain = seal::open(key, associated, nonce, ciphertext);
  if (!plain || plain->bytes().size() % kFloatBytes != 0)
    return fail(Error::key(fmt::format("{} did not decrypt (tampered, moved or wrong key)", row_name)));
  const auto bytes = plain->bytes();
  std::vector<float> values(bytes.size() / kFloatBytes);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t bits = 0;
    for (std::size_t b = 0; b < kFloatBytes; ++b) bits |= std::uint32_t{bytes[i * kFloatBytes + b]} << (8 * b);
    values[i] = std::bit_cast<float>(bits);
  }
  return values;
}

}  // namespace qarn_core::voiceprints
