// A 16 kHz mono 16-bit WAV fixture for pipeline tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace qarn_core::pipeline::testing_support {

// `samples` samples of a quiet saw wave, so the audio is not silence.
inline void write_wav(const std::filesystem::path& path, std::uint32_t samples) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  put32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(1);
  put32(16000);
  put32(32000);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) put16(static_cast<std::uint16_t>((i * 37) % 4000));
}

}  // namespace qarn_core::pipeline::testing_support
