// Pairing files: sealing a payload under a pairing code, and opening one on
// the new device.
#include <sodium.h>

#include <algorithm>
#include <array>

#include "code_key.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/pairing.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::pairing {
namespace {

constexpr std::string_view kMagic = "QARNPAIR";
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kMaxNameChars = 64;

SyncError rejected(std::string_view sentence) { return SyncError::rejected(std::string(sentence)); }

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t be32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

}  // namespace

Result<qarn_core::Key> derive(std::string_view code, std::span<const std::uint8_t> salt, std::uint32_t memory_kib,
                              std::uint32_t passes, std::uint32_t lanes) {
  const bool usable = memory_kib >= 8 && std::uint64_t{memory_kib} >= 8ULL * lanes && passes != 0 && lanes != 0 &&
                      lanes < (1U << 24);
  if (!usable) return std::unexpected(rejected(kSettingsNotUsable));
  std::string normal = normalize(code);
  auto key = code_key::argon2id(crypto::bytes_of(normal), salt, memory_kib, passes, lanes);
  sodium_memzero(normal.data(), normal.size());
  if (!key) return std::unexpected(rejected(kKeyNotMade));
  return std::move(*key);
}

std::string file_name(std::string_view device_name) {
  const std::string_view trimmed = qarn_support::trim(device_name);
  std::string safe;
  std::size_t taken = 0;
  for (std::size_t pos = 0; pos < trimmed.size() && taken < kMaxNameChars; ++taken) {
    const char32_t cp = qarn_support::next_code_point(trimmed, pos);
    const bool kept = (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9') ||
                      cp == U'_';
    safe.push_back(kept ? static_cast<char>(cp) : '-');
  }
  if (safe.empty()) safe = "device";
  return "pair-" + safe + ".corvane-pair";
}

Result<std::vector<std::uint8_t>> seal_file(std::span<const std::uint8_t> payload, std::string_view code,
                                            std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t lanes) {
  std::array<std::uint8_t, kSaltBytes> salt{};
  randombytes_buf(salt.data(), salt.size());
  std::vector<std::uint8_t> file(kMagic.begin(), kMagic.end());
  file.push_back(kFormatVersion);
  put_be32(file, memory_kib);
  put_be32(file, passes);
  put_be32(file, lanes);
  file.insert(file.end(), salt.begin(), salt.end());
  const auto key = QARN_TRY(derive(code, salt, memory_kib, passes, lanes));
  // The whole header is the associated data: a file whose settings or salt
  // were changed does not open.
  const auto sealed = crypto::seal(key, payload, file);
  file.insert(file.end(), sealed.begin(), sealed.end());
  return file;
}

Result<SyncConfig> import(std::span<const std::uint8_t> file, std::string_view code) {
  if (file.size() < kSmallestFileBytes || !std::equal(kMagic.begin(), kMagic.end(), file.begin()))
    return std::unexpected(rejected(kNotAPairingFile));
  if (file[kMagic.size()] != kFormatVersion) return std::unexpected(rejected(kOtherVersion));
  if (be32_at(file, 9) != kMemoryKib || be32_at(file, 13) != kPasses || be32_at(file, 17) != kLanes)
    return std::unexpected(rejected(kSettingsRefused));
  const auto header = file.first(kHeaderBytes);
  const auto key = QARN_TRY(derive(code, file.subspan(21, kSaltBytes), kMemoryKib, kPasses, kLanes));
  auto plain = crypto::open(key, file.subspan(kHeaderBytes), header);
  if (!plain) return std::unexpected(rejected(kCodeDoesNotMatch));
  auto payload = read_payload(plain->text());
  if (!payload || payload->v != 1) return std::unexpected(rejected(kNotAPairingFile));
  auto sync_key = from_base64(payload->sync_key.text());
  if (!sync_key || sync_key->size() != qarn_core::kKeyBytes) {
    if (sync_key) sodium_memzero(sync_key->data(), sync_key->size());
    return std::unexpected(rejected(kNotAPairingFile));
  }
  const qarn_core::Key group_key(std::span<const std::uint8_t, qarn_core::kKeyBytes>(sync_key->data(),
                                                                                     qarn_core::kKeyBytes));
  sodium_memzero(sync_key->data(), sync_key->size());
  auto address = QARN_TRY(check_relay_url(payload->relay_url));
  return SyncConfig::self_hosted(std::move(address), payload->device_id, Token(payload->device_token.text()),
                                 group_key);
}

}  // namespace qarn_sync::pairing
