// The device's symmetric keys: one 32-byte key per kind in a file of its own
// under the data folder's `keys` folder, created the first time it is asked
// for. Voice identity seals voiceprints with one, the secrets store seals
// secrets with another, and sync replaces or removes its keys when a device
// joins or leaves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "qarn_core/library/error.hpp"

namespace qarn_core {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::string_view kKeysFolder = "keys";

enum class KeyKind { Voiceprints, Sync, Secrets, SyncDevice };

// The kind's text, which names its file: "voiceprints", "sync", "secrets",
// "sync-device".
std::string_view key_kind_text(KeyKind kind);

// Key bytes in memory, overwritten with zeros when the value goes.
class Key {
 public:
  explicit Key(std::span<const std::uint8_t, kKeyBytes> bytes);
  Key(const Key& other);
  Key& operator=(const Key& other);
  ~Key();

  std::span<const std::uint8_t, kKeyBytes> bytes() const { return bytes_; }

  // Compares in constant time.
  friend bool operator==(const Key& a, const Key& b);

 private:
  std::array<std::uint8_t, kKeyBytes> bytes_;
};

// The key files of one data folder. No lock is taken: creation is safe across
// threads and processes because a new key reaches its final name through a
// hard link, which only one creator can win.
class KeyStore {
 public:
  explicit KeyStore(std::filesystem::path data_dir);

  // data_dir/keys/<kind>.key
  std::filesystem::path key_path(KeyKind kind) const;

  // The kind's key, made from the random source on first use. A key file or
  // keys folder that group or others may read, or a key file of the wrong
  // length, is refused with Error::Key and left untouched.
  Result<Key> load_or_create(KeyKind kind) const;

  // The kind's key, or none when it has no key file; never creates one.
  Result<std::optional<Key>> load(KeyKind kind) const;

  // Puts `bytes` in place of the kind's key, atomically for readers.
  Result<void> replace(KeyKind kind, std::span<const std::uint8_t, kKeyBytes> bytes) const;

  // True when a key file was deleted, false when there was none.
  Result<bool> remove(KeyKind kind) const;

 private:
  std::filesystem::path keys_dir() const;
  Result<Key> read_key(KeyKind kind) const;
  Result<void> refuse_shared_folder() const;

  std::filesystem::path data_dir_;
};

}  // namespace qarn_core
