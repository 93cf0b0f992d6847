// The hosted method's recovery code: eight words that the device which made
// the account's sync key shows once, and the sealed recovery record the
// service keeps, from which any later device opens the sync key with the
// code when no other device is online to hand it over.
//
// Sealing and opening derive an Argon2id key (64 MiB, three passes): callers
// run them on the blocking pool.
#pragma once

#include <cstddef>
#include <string_view>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/folder/setup.hpp"

namespace qarn_sync::cloud {

// Associated data of the sync key sealed in a recovery record; every device
// uses this same label.
inline constexpr std::string_view kRecoveryLabel = "orvek-recovery-v1";
inline constexpr std::string_view kRecoveryMagic = "ORC1";
// As written: magic, salt, three numbers, then a nonce, the key and a tag.
inline constexpr std::size_t kRecordHeaderBytes = 32;
inline constexpr std::size_t kSmallestRecordBytes = 72;
inline constexpr std::size_t kLargestRecordBytes = 4096;
inline constexpr std::size_t kLongestRecordText = 5464;

inline constexpr std::string_view kWrongRecoveryCode =
    "That recovery code is not right. Check the eight words and try again.";
inline constexpr std::string_view kRecoveryDamaged = "The saved recovery data is damaged.";
inline constexpr std::string_view kRecoverySettingsRefused =
    "The saved recovery data has settings the app does not accept.";

// Eight words of the sync word list joined by single spaces, and 32 random
// bytes: made the same way as a sync folder's.
using folder::setup::new_recovery_code;
using folder::setup::new_sync_key;
// The eight listed words in lower case, joined by single spaces, whatever
// separated them when typed; the wrong-code error otherwise.
Result<qarn_core::Secret> normalise_recovery_code(std::string_view typed);
SyncError wrong_recovery_code();

// The record text (standard Base64, 140 characters as written).
Result<std::string> seal_recovery(const qarn_core::Key& sync_key, std::string_view code);
// A wrong code and a damaged seal both give the wrong-code error; a record
// of the wrong shape gives "damaged", foreign cost numbers are refused
// before any derivation.
Result<qarn_core::Key> open_recovery(std::string_view record, std::string_view code);

}  // namespace qarn_sync::cloud
