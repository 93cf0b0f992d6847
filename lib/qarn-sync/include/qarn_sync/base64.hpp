// Standard Base64 with padding, the form sealed bytes take inside sync's
// JSON (voice rows, relay blobs, keys in invites and pairing files).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qarn_sync {

std::string to_base64(std::span<const std::uint8_t> bytes);
// None for anything but canonical standard Base64 with its padding.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text);
// The URL-safe alphabet without padding (key ids, session fingerprints).
std::string to_base64url(std::span<const std::uint8_t> bytes);
// None for anything but canonical URL-safe Base64: without "=" padding, or
// with exactly the padding it needs when `padded`.
std::optional<std::vector<std::uint8_t>> from_base64url(std::string_view text, bool padded);

}  // namespace qarn_sync
