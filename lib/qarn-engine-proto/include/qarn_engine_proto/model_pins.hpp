// The byte size and SHA-256 digest that pin every model the speech engine
// downloads. The engine's built-in manifest and the app's model catalog both
// take them from this one table: the engine writes the digest into a model's
// ".ok" marker after a verified download, and the app counts a model as
// installed only when the marker holds the same digest, so the two programs
// could not agree on what is installed if each kept its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace qarn_engine_proto::model_pins {

struct Pin {
  std::string_view id;
  std::uint64_t size_bytes = 0;
  // 64 lowercase hexadecimal characters.
  std::string_view sha256;
};

// What a pin holds until its model's published digest is recorded: no
// download could verify against it, so nothing unverified is ever installed.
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

// The speech models first, then the three models every installation needs;
// each the size and SHA-256 of the file published at the manifest's address.
inline constexpr Pin kPins[] = {
    {"parakeet-tdt-0.6b-v2-int8", 482440461, "6fc4426b54aa549a0019b8a75b8dea59164e71790a37ac56a045ad57f915f714"},
    {"parakeet-tdt-110m-int8", 108035095, "f628312e9fdf8686374cb01a69425c41732529d540860311f16f37cbc32cfe9b"},
    {"silero-vad", 643854, "9e2449e1087496d8d4caba907f23e0bd3f78d91fa552479bb9c23ac09cbb1fd6"},
    {"pyannote-seg-3.0", 6958444, "24615ee884c897d9d2ba09bb4d30da6bb1b15e685065962db5b02e76e4996488"},
    {"titanet-large", 101405493, "d51abcf31717ef28162f26acb9d44dd4127c3d44c9b8624f699f3425daca8e77"},
};

// The position of `id`'s pin in kPins (exact, case-sensitive), or the
// table's size when it has none. Compile-time lookups go through the index:
// comparing a pointer into the table with null is not a constant expression
// under UBSan's pointer checks.
constexpr std::size_t index_of(std::string_view id) {
  std::size_t index = 0;
  while (index < std::size(kPins) && kPins[index].id != id) ++index;
  return index;
}

// The pin of `id` (exact, case-sensitive), or null.
constexpr const Pin* find(std::string_view id) {
  const std::size_t index = index_of(id);
  return index < std::size(kPins) ? &kPins[index] : nullptr;
}

// The pin of an id known when compiling: an id without a pin does not
// compile, so a table built from pins cannot name a model the engine lacks.
consteval const Pin& pin(std::string_view id) {
  const std::size_t index = index_of(id);
  if (index == std::size(kPins)) throw "no model pin for this id";
  return kPins[index];
}

}  // namespace qarn_engine_proto::model_pins
