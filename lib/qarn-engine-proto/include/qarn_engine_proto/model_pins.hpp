// The byte size and SHA-256 digest that pin every model the speech engine
// downloads. The engine's built-in manifest and the app's model catalog both
// take them from this one table: the engine writes the digest into a model's
// ".ok" marker after a verified download, and the app counts a model as
// installed only when the marker holds the same digest, so the two programs
// could not agree on what is installed if each kept its own copy.
#pragma once

#include <cstdint>
#include <string_view>

namespace qarn_engine_proto::model_pins {

struct Pin {
  std::string_view id;
  std::uint64_t size_bytes = 0;
  // 64 lowercase hexadecimal characters.
  std::string_view sha256;
};

// The published digests are not recorded yet: until they are, a download of
// these models fails its check and nothing unverified is installed.
inline constexpr std::string_view kPlaceholderDigest =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Whether the digest is the placeholder (all zeros): a download could never
// verify against it, so neither program starts one.
constexpr bool is_placeholder(std::string_view sha256) {
  if (sha256.empty()) return false;
  for (char c : sha256)
    if (c != '0') return false;
  return true;
}

// The speech models first, then the three models every installation needs.
inline constexpr Pin kPins[] = {
    {"parakeet-tdt-0.6b-v2-int8", 482440461, kPlaceholderDigest},
    {"parakeet-tdt-110m-int8", 108035095, kPlaceholderDigest},
    {"silero-vad", 643854, kPlaceholderDigest},
    {"pyannote-seg-3.0", 6958444, kPlaceholderDigest},
    {"titanet-large", 101405493, kPlaceholderDigest},
};

// The pin of `id` (exact, case-sensitive), or null.
constexpr const Pin* find(std::string_view id) {
  for (const auto& pin : kPins)
    if (pin.id == id) return &pin;
  return nullptr;
}

// The pin of an id known when compiling: an id without a pin does not
// compile, so a table built from pins cannot name a model the engine lacks.
consteval const Pin& pin(std::string_view id) {
  const Pin* found = find(id);
  if (found == nullptr) throw "no model pin for this id";
  return *found;
}

}  // namespace qarn_engine_proto::model_pins
