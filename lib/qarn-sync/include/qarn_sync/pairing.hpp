// Pairing files and the words of every sync code. A device that syncs
// through a self-hosted relay brings in a new one with a pairing file: the
// relay address, the new device's id and token and the group's sync key,
// sealed under a key derived from a six-word pairing code that the user
// types on the new device. The word list and the word routines here also
// make and read the eight-word recovery codes of sync folders and of the
// hosted method.
//
// Derivations work through 64 MiB three times (about 0.3 s): callers run
// them off the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::pairing {

// The Argon2id settings every pairing file and key file is made with, and
// the only ones their readers accept.
inline constexpr std::uint32_t kMemoryKib = 65536;
inline constexpr std::uint32_t kPasses = 3;
inline constexpr std::uint32_t kLanes = 1;
inline constexpr std::size_t kSaltBytes = 16;

inline constexpr std::size_t kPairCodeWords = 6;
inline constexpr std::size_t kHeaderBytes = 37;
// The header, a nonce and a tag around an empty payload.
inline constexpr std::size_t kSmallestFileBytes = 77;

inline constexpr std::string_view kNotAPairingFile = "This is not a corvane pairing file.";
inline constexpr std::string_view kOtherVersion = "This pairing file was made by another version of the app.";
inline constexpr std::string_view kSettingsRefused = "This pairing file has settings the app does not accept.";
inline constexpr std::string_view kCodeDoesNotMatch =
    "The code does not match this pairing file, or the file is damaged.";
inline constexpr std::string_view kSettingsNotUsable = "The pairing settings are not usable.";
inline constexpr std::string_view kKeyNotMade = "The pairing key could not be made.";

// The EFF short word list 1: 1,296 words from "acid" to "zoom", read from
// the built-in text once and shared by every thread.
const std::vector<std::string>& wordlist();

// A source of uniformly random 32-bit values: the system's, or a test's.
using RandomSource = std::function<std::uint32_t()>;
std::uint32_t system_random();

// An index below `n` with every index equally likely: values at or above
// the largest multiple of n below 2^32 are thrown away and drawn again.
std::uint32_t draw_index(std::uint32_t n, const RandomSource& random);
// `count` words of the list, each drawn on its own.
std::vector<std::string> new_words(std::size_t count, const RandomSource& random = system_random);
// Six words joined by "-".
std::string new_code();

// Lower case, the words joined by single "-" whatever separated them
// (white space, "-", ".", "_" or ","). Holds a code: the caller wipes it.
std::string normalize(std::string_view code);
// The words of a typed code in order, "yo-yo" rejoined when its halves
// were typed apart. Neither the count nor the words are checked.
std::vector<std::string> split_code(std::string_view code);

// Argon2id (version 0x13) of the normal form of `code`.
Result<qarn_core::Key> derive(std::string_view code, std::span<const std::uint8_t> salt, std::uint32_t memory_kib,
                              std::uint32_t passes, std::uint32_t lanes);

// "pair-<device name made safe>.corvane-pair"
std::string file_name(std::string_view device_name);

// The pairing file: header (magic, version, the Argon2 numbers, the salt),
// then the payload sealed with the header as associated data.
Result<std::vector<std::uint8_t>> seal_file(std::span<const std::uint8_t> payload, std::string_view code,
                                            std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t lanes);
// Opens a pairing file with the typed code: the new device's self-hosted
// configuration. Stores nothing.
Result<SyncConfig> import(std::span<const std::uint8_t> file, std::string_view code);

// What a pairing file carries. The token and the key are wiped when the
// record goes.
struct Payload {
  std::uint32_t v = 1;
  std::string relay_url;
  std::string device_id;
  qarn_core::Secret device_token{std::string_view{}};
  // The 32-byte sync key in standard Base64.
  qarn_core::Secret sync_key{std::string_view{}};
};

// Reads a payload by the set-up records' rules; the JSON error on failure.
Result<Payload> read_payload(std::string_view text);
// Compact JSON with the keys "v", "relay_url", "device_id", "device_token",
// "sync_key" in that order, in a buffer wiped when dropped.
qarn_core::Secret write_payload(const Payload& payload);

}  // namespace qarn_sync::pairing
