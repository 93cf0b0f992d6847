// 64-bit FNV-1a: the notes folder's cheap, stable hash of texts it only
// compares with its own earlier results (transcript stamps, the speakers of
// the library's fingerprint). Not for anything an adversary chooses to
// collide.
#pragma once

#include <cstdint>
#include <string_view>

namespace qarn_agent::brain::folder {

class Fnv1a {
 public:
  Fnv1a& add(std::string_view bytes) {
    for (const unsigned char byte : bytes) {
      value_ ^= byte;
      value_ *= 0x100000001b3ULL;
    }
    return *this;
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

}  // namespace qarn_agent::brain::folder
