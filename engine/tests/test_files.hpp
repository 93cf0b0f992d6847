// Small file and digest helpers shared by the engine's tests.
#pragma once

#include <sodium.h>

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "file_text.hpp"

namespace corvane_engine::testing {

using qarn_test::file_text;

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  for (auto b : d) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace corvane_engine::testing
