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

// A mono 16-bit WAV of `samples` silent samples with a plain header that
// gives `rate` (16 kHz unless said otherwise).
inline void write_silent_wav(const std::filesystem::path& path, std::uint32_t samples, std::uint32_t rate = 16000) {
  std::string bytes = "RIFF....WAVEfmt ";
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xFF); };
  auto u16 = [&](std::uint16_t v) { bytes += static_cast<char>(v & 0xFF), bytes += static_cast<char>(v >> 8); };
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  bytes += "data";
  u32(samples * 2);
  bytes.append(samples * 2, '\0');
  const std::uint32_t riff = static_cast<std::uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(riff >> (8 * i) & 0xFF);
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  for (auto b : d) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace corvane_engine::testing
