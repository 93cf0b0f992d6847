#include "qarn_sync/base64.hpp"

#include <sodium.h>

namespace qarn_sync {

namespace {

std::string encode_base64_variant(std::span<const std::uint8_t> bytes, int variant) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.pop_back();  // the terminating NUL the encoder writes
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64_variant(std::string_view text, int variant) {
  // Room for unpadded text too, whose last group holds fewer than four.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Refuses missing or extra padding and stray bits in the last character.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end, variant) != 0 ||
      end != text.data() + text.size()) {
    sodium_memzero(out.data(), out.size());
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace

std::string to_base64(std::span<const std::uint8_t> bytes) { return encode_base64_variant(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::string to_base64url(std::span<const std::uint8_t> bytes) {
  return encode_base64_variant(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  return decode_base64_variant(text, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<std::vector<std::uint8_t>> from_base64url(std::string_view text, bool padded) {
  return decode_base64_variant(text,
                               padded ? sodium_base64_VARIANT_URLSAFE : sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

}  // namespace qarn_sync
