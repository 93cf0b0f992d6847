#include "qarn_sync/cloud/recovery.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/pairing.hpp"

namespace qarn_sync::cloud {
namespace {

void put_record_number(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t record_number_at(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

SyncError recovery_damaged() { return SyncError::protocol(std::string(kRecoveryDamaged)); }

}  // namespace

SyncError wrong_recovery_code() { return SyncError::rejected(std::string(kWrongRecoveryCode)); }

Result<qarn_core::Secret> normalise_recovery_code(std::string_view typed) {
  auto words = pairing::split_code(typed);
  const auto& list = pairing::wordlist();
  bool fits = words.size() == folder::setup::kRecoveryCodeWords;
  for (const auto& word : words)
    fits = fits && std::find(list.begin(), list.end(), word) != list.end();
  std::string code;
  // Room for the whole code at once: a text that grows would leave pieces of
  // it behind in memory it let go.
  std::size_t length = words.size();
  for (const auto& word : words) length += word.size();
  code.reserve(length);
  if (fits)
    for (const auto& word : words) {
      if (!code.empty()) code.push_back(' ');
      code += word;
    }
  for (auto& word : words) sodium_memzero(word.data(), word.size());
  if (!fits) return std::unexpected(wrong_recovery_code());
  qarn_core::Secret held(code);
  sodium_memzero(code.data(), code.size());
  return held;
}

Result<std::string> seal_recovery(const qarn_core::Key& sync_key, std::string_view code) {
  const auto normal = QARN_TRY(normalise_recovery_code(code));
  std::array<std::uint8_t, pairing::kSaltBytes> salt{};
  randombytes_buf(salt.data(), salt.size());
  const auto record_key = QARN_TRY(pairing::derive(normal.text(), salt, pairing::kMemoryKib, pairing::kPasses,
                                                   pairing::kLanes));
  std::vector<std::uint8_t> record(kRecoveryMagic.begin(), kRecoveryMagic.end());
  record.insert(record.end(), salt.begin(), salt.end());
  put_record_number(record, pairing::kMemoryKib);
  put_record_number(record, pairing::kPasses);
  put_record_number(record, pairing::kLanes);
  const auto sealed = crypto::seal(record_key, sync_key.bytes(), crypto::bytes_of(kRecoveryLabel));
  record.insert(record.end(), sealed.begin(), sealed.end());
  return to_base64(record);
}

Result<qarn_core::Key> open_recovery(std::string_view text, std::string_view code) {
  if (text.size() > kLongestRecordText) return std::unexpected(recovery_damaged());
  const auto record = from_base64(text);
  if (!record || record->size() < kSmallestRecordBytes || record->size() > kLargestRecordBytes ||
      !std::equal(kRecoveryMagic.begin(), kRecoveryMagic.end(), record->begin()))
    return std::unexpected(recovery_damaged());
  const std::uint8_t* numbers = record->data() + kRecoveryMagic.size() + pairing::kSaltBytes;
  if (record_number_at(numbers) != pairing::kMemoryKib || record_number_at(numbers + 4) != pairing::kPasses ||
      record_number_at(numbers + 8) != pairing::kLanes)
    return std::unexpected(SyncError::protocol(std::string(kRecoverySettingsRefused)));
  const auto normal = QARN_TRY(normalise_recovery_code(code));
  const std::span<const std::uint8_t> salt(record->data() + kRecoveryMagic.size(), pairing::kSaltBytes);
  const auto record_key =
      QARN_TRY(pairing::derive(normal.text(), salt, pairing::kMemoryKib, pairing::kPasses, pairing::kLanes));
  const auto sealed = std::span<const std::uint8_t>(*record).subspan(kRecordHeaderBytes);
  auto plain = crypto::open(record_key, sealed, crypto::bytes_of(kRecoveryLabel));
  if (!plain) return std::unexpected(wrong_recovery_code());
  if (plain->bytes().size() != qarn_core::kKeyBytes) return std::unexpected(recovery_damaged());
  return qarn_core::Key(plain->bytes().first<qarn_core::kKeyBytes>());
}

}  // namespace qarn_sync::cloud
