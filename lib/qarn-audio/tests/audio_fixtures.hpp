// Fixture makers for the audio-file tests: recordings made with the command
// line tools (ffmpeg, sox, flac) and 16-bit WAV files written directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_test_support.hpp"
#include "qarn_audio/import.hpp"

namespace qarn_audio::testing {

inline std::string quoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a fixture tool quietly; the test fails when the tool does.
inline void run_tool(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(status, 0) << command;
}

// What a fixture tool prints on its standard output.
inline std::string tool_output(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// A sine tone made by ffmpeg in any container and codec it knows.
inline void make_tone(const std::filesystem::path& out, int rate, int channels, double seconds,
                      const std::string& codec_args = "") {
  run_tool("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=" + std::to_string(rate) +
           ":d=" + std::to_string(seconds) + "' -ac " + std::to_string(channels) + " " + codec_args + " " + quoted(out));
}

// A 16-bit mono PCM WAV with the plain 44-byte header.
inline void write_wav16(const std::filesystem::path& out, std::uint32_t rate, const std::vector<std::int16_t>& samples,
                        std::uint16_t channels = 1, std::uint16_t bits = 16) {
  std::vector<std::uint8_t> b(44);
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, static_cast<std::uint16_t>(v));
    put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  };
  std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::copy_n("RIFF", 4, b.begin());
  put32(4, data + 36);
  std::copy_n("WAVEfmt ", 8, b.begin() + 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, channels);
  put32(24, rate);
  put32(28, rate * channels * bits / 8);
  put16(32, static_cast<std::uint16_t>(channels * bits / 8));
  put16(34, bits);
  std::copy_n("data", 4, b.begin() + 36);
  put32(40, data);
  for (auto s : samples) {
    b.push_back(static_cast<std::uint8_t>(s));
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  write_bytes(out, b);
}

// Every mono frame the reader gives, to the end of the stream.
inline std::vector<float> read_all(const std::filesystem::path& p) {
  auto reader = import::MonoReader::open(p);
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().message());
  std::vector<float> out;
  if (!reader) return out;
  while (true) {
    auto more = reader->read_into(out);
    EXPECT_TRUE(more.has_value()) << (more ? "" : more.error().message());
    if (!more || !*more) break;
  }
  return out;
}

}  // namespace qarn_audio::testing
