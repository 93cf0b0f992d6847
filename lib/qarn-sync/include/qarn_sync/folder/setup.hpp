// Creating and joining a sync group in a sync folder. The root "Orvek Sync"
// holds the group file "orvek-sync.json", the key file "key.sealed" (the
// sync key sealed under a key derived from the group's eight-word recovery
// code) and the recovery file "recovery.sealed" (the recovery code sealed
// under the sync key): a device that knows the code obtains the sync key,
// and a device that has the key can show the code again. The sync key never
// lies in the folder in the clear.
//
// The first device creates the group; every further device joins with the
// recovery code. Nothing is locked: two devices creating a group at once
// are told apart by the create-only writes, the group file going last.
// Everything blocks (a derivation costs about 0.3 s); the front end's
// commands call it from the blocking-work pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::folder::setup {

inline constexpr std::string_view kRootName = "Orvek Sync";
inline constexpr std::string_view kGroupFile = "orvek-sync.json";
inline constexpr std::string_view kKeyFile = "key.sealed";
inline constexpr std::string_view kRecoveryFile = "recovery.sealed";
inline constexpr std::string_view kOpsFolder = "ops";
inline constexpr std::string_view kDevicesFolder = "devices";
inline constexpr std::string_view kBlobsFolder = "blobs";
inline constexpr std::uint32_t kFormat = 1;
inline constexpr std::size_t kRecoveryCodeWords = 8;

inline constexpr std::string_view kFolderNotFound =
    "That folder cannot be found. Choose a folder your cloud drive syncs.";
inline constexpr std::string_view kAlreadyHolds =
    "This folder already holds Orvek sync. Enter the recovery code from your first device to join it.";
inline constexpr std::string_view kStillArriving =
    "This folder already holds Orvek sync files that are still arriving. Wait for your cloud drive to catch up, "
    "then join with the recovery code.";
inline constexpr std::string_view kEightWords = "A recovery code is eight words. Check the words and try again.";
inline constexpr std::string_view kNoGroupYet =
    "This folder holds no Orvek sync yet. Connect without a recovery code to start syncing here.";
inline constexpr std::string_view kNotFinishedArriving =
    "The sync files have not finished arriving in this folder. Wait for your cloud drive to catch up, then try "
    "again.";
inline constexpr std::string_view kCodeDoesNotOpen =
    "That recovery code does not open this sync folder. Check the words and try again.";
inline constexpr std::string_view kNewerVersion =
    "The sync folder's key file cannot be read. It may come from a newer version of Orvek.";

// "orvek-sync.json"
struct GroupFile {
  std::uint32_t format = kFormat;
  std::string group_id;
  std::optional<std::int64_t> created_ms;
};

// The Argon2id settings stored with the sealed key.
struct Kdf {
  std::uint32_t m_kib = 0;
  std::uint32_t t = 0;
  std::uint32_t p = 0;
};

// "key.sealed": salt and sealed key in standard Base64.
struct KeyFile {
  std::uint32_t v = 1;
  Kdf kdf;
  std::string salt;
  std::string sealed;
};

// "recovery.sealed"
struct RecoveryFile {
  std::uint32_t v = 1;
  std::string sealed;
};

// Readers by the set-up records' rules (any key order, unknown keys
// skipped, or the fields as an array); the JSON error on failure.
Result<GroupFile> read_group_file(std::string_view text);
Result<Kdf> read_kdf(std::string_view text);
Result<KeyFile> read_key_file(std::string_view text);
Result<RecoveryFile> read_recovery_file(std::string_view text);
// {"created_ms":N,"format":1,"group_id":"..."} without a line break.
std::string write_group_file(const GroupFile& group);

struct Created {
  std::filesystem::path root;
  std::string group_id;
  qarn_core::Secret recovery_code{std::string_view{}};
};

struct Joined {
  std::filesystem::path root;
  std::string group_id;
  qarn_core::Key sync_key{std::array<std::uint8_t, qarn_core::kKeyBytes>{}};
};

// The picked folder when it is named "Orvek Sync" (letter case aside),
// otherwise its "Orvek Sync".
std::filesystem::path root_of(const std::filesystem::path& picked);
// None when the root has no group file.
Result<std::optional<GroupFile>> read_group(const std::filesystem::path& root);
qarn_core::Key new_sync_key();
// Eight words of the list joined by single spaces.
qarn_core::Secret new_recovery_code();
// Argon2id of the code exactly as given, with the key file's settings.
Result<qarn_core::Key> derive(std::string_view code, std::span<const std::uint8_t> salt);

Result<Created> create(const std::filesystem::path& picked, const qarn_core::Key& sync_key);
Result<Joined> join(const std::filesystem::path& picked, std::string_view typed_code);
// This device's configuration for a folder group, under a new device id.
SyncConfig config(const std::filesystem::path& root, std::string_view group_id, const qarn_core::Key& sync_key);
// Takes back what `create` wrote, leaving anything that is not provably
// the created group's (another device's group file, a key file the
// created code does not open).
Result<void> unmake(const Created& created, const qarn_core::Key& sync_key);
// The group's recovery code, to show it again.
Result<qarn_core::Secret> recovery_code(const std::filesystem::path& root, std::string_view group_id,
                                        const qarn_core::Key& sync_key);

Result<qarn_core::Key> open_key_file(const std::filesystem::path& path, std::string_view group_id,
                                     std::string_view code);
Result<qarn_core::Secret> open_recovery_file(const std::filesystem::path& path, std::string_view group_id,
                                             const qarn_core::Key& sync_key);

// `name` itself, then its cloud drives' conflict copies in the root ("key
// 2.sealed", "Key (1).sealed") in path order.
Result<std::vector<std::filesystem::path>> sealed_candidates(const std::filesystem::path& root,
                                                             std::string_view name);
// Whether a folder entry named `entry` is a conflict copy of `name`.
bool is_sealed_copy(std::string_view entry, std::string_view name);

// Milliseconds since 1970 UTC: 0 before it, the largest value past it.
std::int64_t now_ms();
std::int64_t ms_since_1970(std::chrono::system_clock::time_point at);

}  // namespace qarn_sync::folder::setup
